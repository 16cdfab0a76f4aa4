// Replacing a file so that no reader ever sees it half written.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace pv {

// Writes `bytes` to a fresh temporary file beside `target`, named
// ".<file name>.<32 hex digits>.pyrvane-tmp" (of a file name longer than 209
// bytes only its first 209 bytes, so that the temporary name stays within 255
// bytes), then renames it over `target`.
// A new file gets mode 0600; a replaced file keeps its mode. Two writers of the
// same target never share a temporary file; the last rename wins.
//
// Errors name the step: "no file name" (a target such as "/" or "a/.."),
// "writing \"<temp>\"", "copying permissions of \"<target>\"", the bare system
// error of the flush, or "replacing \"<target>\"". On any error after the
// temporary file was created it is removed again.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace pv
