// The facts of one running process, read afresh: for the checks that a
// process is still the one seen before (same start) and still in front of its
// terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/proc_reader.h"

namespace platform {

struct ProcessInfo {
    std::string name;                 // file name of `path`; empty when the path cannot be read
    std::optional<std::string> path;  // executable path as text (bad UTF-8 as U+FFFD); none if unreadable
    std::optional<std::string> tty;   // terminal ("pts/3"); none without one
    std::uint64_t start = 0;          // start, seconds since 1970; 0 when unknown
    std::uint32_t pgrp = 0;           // process group
    std::uint32_t fg_pgrp = 0;        // foreground process group of its terminal; 0 when none
};

// None when the process does not run (gone or a zombie).
std::optional<ProcessInfo> process_info(std::uint32_t pid);
std::optional<ProcessInfo> process_info(ProcReader& reader, std::uint32_t pid);

}  // namespace platform
