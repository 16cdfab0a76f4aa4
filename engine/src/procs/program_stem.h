// The program name of a path, shared by everything that names programs.
#pragma once

#include <string_view>

namespace procs {

// The last component of `path` (split at '/' and at '\'; empty when the text
// ends with one), without a trailing ".exe" in any ASCII case. The case is
// kept: "C:\Tools\Code.EXE" gives "Code", "/usr/bin/node" gives "node". The
// result is a part of `path`.
std::string_view program_stem(std::string_view path);

}  // namespace procs
