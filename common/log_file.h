// Opening a log file of the programs' own folders for writing.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace pv {

enum class LogOpen {
    append,    // lines go at the end of what is there
    truncate,  // the file starts empty
};

// Opens the log at `path` for writing and gives the descriptor (close-on-exec;
// the caller closes it). A missing file is created with mode 0600 and an
// existing one is narrowed to 0600. The open never follows a link planted at
// the path: the link is removed and a new log made in its place. It never
// waits on a named pipe; only a regular file is accepted.
// Failures: "cannot open \"<path>\"" with the system error as its cause, or
// "\"<path>\" is not a regular file".
Result<int> open_log_file(const std::filesystem::path& path, LogOpen how);

}  // namespace pv
