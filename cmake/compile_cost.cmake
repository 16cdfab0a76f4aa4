# What keeps a build cheap: precompiled headers and unity groups. Each is a
# function that the modules' CMakeLists.txt call on their heavy targets;
# `scripts/build-times` shows what they gain.

# [SECTION] Precompiled headers
# The outside headers that most sources include. A target's precompiled
# header is made once per target and given to every C++ source of it with
# -include; a source that does not include one of these still compiles the
# same way (they declare nothing that could change what it means).
set(PV_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>)

# pv_precompile(TARGET [HEADER...]): the standard headers above and HEADERs,
# written <like/this.h>, precompiled for TARGET's C++ sources.
function(pv_precompile target)
  if(NOT PV_PCH)
    return()
  endif()
  set(headers)
  foreach(h IN LISTS PV_PCH_STD ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  # g++ 12 takes the standard library's own string copies (memcpy in
  # char_traits.h) for reads and writes out of bounds, a known false positive
  # that it hides as a system header's, but no longer once those headers
  # come from a precompiled header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# [SECTION] Unity groups
# pv_unity_build(TARGET): TARGET's .cpp files are compiled in groups of up to
# PV_UNITY_SIZE files of one folder, each group one translation unit (a
# generated source under unity/TARGET/ that includes them), formed by
# scripts/unity-groups so that no two files whose own names (anonymous
# namespace, static, const at namespace scope) clash share one. A file that
# must stay on its own:
#   set_source_files_properties(FILE PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# before the call. Every grouped file is a configure dependency: editing one
# re-runs the grouping, so a new clash never lands in one group.
#
# The group sources include their files by paths relative to the repository
# (found through its include folder), so __FILE__ and the preprocessed text
# are the same in every clone and ccache answers a clone from another's build.
function(pv_unity_build target)
  if(NOT PV_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  set(kept)
  foreach(src IN LISTS sources)
    set(path ${src})
    if(NOT IS_ABSOLUTE ${path})
      set(path ${dir}/${src})
    endif()
    set(candidate OFF)
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(extra ${src} OBJECT_DEPENDS)
      if(NOT skip AND NOT extra)
        set(candidate ON)
      endif()
    endif()
    if(candidate)
      list(APPEND files ${path})
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity-groups --size ${PV_UNITY_SIZE}
            --cache ${PROJECT_BINARY_DIR}/unity-groups/${target}.json ${files}
    OUTPUT_VARIABLE answer RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/unity-groups failed for ${target}")
  endif()
  string(REGEX REPLACE "\n$" "" answer "${answer}")
  string(REPLACE "\n" ";" rows "${answer}")
  set(groups)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^[0-9]+" group "${row}")
    string(REGEX REPLACE "^[0-9]+\t" "" file "${row}")
    list(APPEND groups ${group})
    list(APPEND members_${group} ${file})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  foreach(group IN LISTS groups)
    list(LENGTH members_${group} count)
    if(count EQUAL 1)
      list(APPEND kept ${members_${group}})
      continue()
    endif()
    set(text "// A unity group of ${target}, written by cmake/compile_cost.cmake.\n")
    foreach(file IN LISTS members_${group})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${out}/${group}.cpp CONTENT "${text}" @ONLY)
    list(APPEND kept ${out}/${group}.cpp)
  endforeach()
  # Group sources of an earlier grouping that is no longer made go, so that
  # the folder holds only what the build compiles (scripts/unity-groups
  # --check reads it).
  file(GLOB stale ${out}/*.cpp)
  foreach(file IN LISTS stale)
    if(NOT file IN_LIST kept)
      file(REMOVE ${file})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # g++ warns of a class that has a member of an anonymous namespace's type
  # when the class is defined in an included file, as every file of a unity
  # source is; it is meant for headers, where the class could be defined
  # twice, which a .cpp file's class cannot.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
endfunction()

# [SECTION] Paths for the tests
# pv_path_definitions(TARGET NAME VALUE [NAME VALUE]...): the macro NAME in
# TARGET's sources names a C string holding VALUE (a path; generator
# expressions allowed). The strings are defined in one generated source and
# declared in a header given to every source (-include); the macros hold
# no path, so the other sources compile to the same in every clone, and
# ccache answers them from another clone's build.
function(pv_path_definitions target first)
  set(decls "// Written by cmake/compile_cost.cmake.\n#pragma once\n")
  set(defs "")
  set(args ${first} ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    string(TOLOWER "${name}" var)
    string(APPEND decls "extern const char ${var}_path[];\n")
    string(APPEND defs "extern const char ${var}_path[] = \"${value}\";\n")
    target_compile_definitions(${target} PRIVATE "${name}=::${var}_path")
  endwhile()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/paths/${target}_${first})
  file(CONFIGURE OUTPUT ${base}.h CONTENT "${decls}" @ONLY)
  file(GENERATE OUTPUT ${base}.cpp CONTENT "#include \"${base}.h\"\n${defs}")
  target_sources(${target} PRIVATE ${base}.cpp)
  # Given with the precompiled headers when there are: an -include before
  # them would keep g++ from using them.
  if(PV_PCH)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${base}.h>")
  else()
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${base}.h>")
  endif()
endfunction()
