// The desktop's one way to write a file that must never be seen half written
// (the state file, settings.json, ask-pyrvane.json, screenshots, recordings,
// downloads): the target holds either its old bytes or all of the new ones.
//
// Threads: safe from any thread; it holds no lock. Two writers of one target
// use their own temporary files and the later rename wins.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace os {

// Creates the target's folder and any missing folder above it (new ones
// 0700), then writes through pv::write_file_atomic: a temporary file beside
// the target, flushed to disk and renamed over it; a new file is 0600, a
// replaced regular file keeps its mode, and a link at the target is replaced
// by a regular 0600 file (what it pointed to is left alone). Errors: "missing parent folder" for a target
// without a folder part, else the folder's or the write's own error; the
// target is untouched and no temporary file is left behind.
pv::Status write_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace os
