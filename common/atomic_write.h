// Replacing a file so that no reader ever sees it half written.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace pv {

// The mode the written file ends with.
enum class FileMode {
    keep_mode,     // that of the regular file it replaces; 0600 for a new file
    private_file,  // always 0600
};

// Writes `bytes` to a fresh temporary file beside `target`, named
// ".<file name>.<32 hex digits>.pyrvane-tmp" (of a file name longer than 209
// bytes only its first 209 bytes, so that the temporary name stays within 255
// bytes), then renames it over `target`.
// The temporary file is created new (O_EXCL) without following a link, so
// nothing planted at a name beside the target is ever written through. The
// file is flushed before the rename and the folder after it.
// The final name is never followed either: a symbolic link there is replaced
// by a regular file of mode 0600 and what it pointed to is left as it was. A
// regular file replaced keeps its mode under FileMode::keep_mode (the first
// form); under FileMode::private_file the result is always 0600. Two writers
// of the same target never share a temporary file; the last rename wins.
//
// Errors name the step: "no file name" (a target such as "/" or "a/.."),
// "writing \"<temp>\"", "copying permissions of \"<target>\"", the bare system
// error of the flush, or "replacing \"<target>\"". On any error after the
// temporary file was created it is removed again.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, FileMode mode);

}  // namespace pv
