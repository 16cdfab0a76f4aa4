// The process table of one scan: every process with its valid parent, start,
// name, executable, command line and terminal, built from the cheap facts of
// every process and a cache of the expensive ones (command line and
// executable), which are read once per process and reused while it lives.
//
// Threads: a DetailCache and its SystemInfo belong to the thread that builds
// tables with them (the scanner's, or a one-off caller's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "procs/system_info.h"

namespace procs {

// One process in the table of a scan.
struct ProcEntry {
    std::uint32_t pid = 0;                // process id
    std::optional<std::uint32_t> parent;  // valid parent; always set here, 0 when no live parent is known
    std::uint64_t start = 0;              // start, seconds since 1970; 0 when unknown
    std::string name;                     // process name (see process_name); else the command name
    std::optional<std::filesystem::path> exe;  // executable path; else the command name as a path
    std::vector<std::string> cmd;              // arguments, program first, as text; empty when unknown
    std::optional<std::filesystem::path>
        cwd;                         // working folder: never set by process_tree (the scanner fills it)
    std::optional<std::string> tty;  // terminal ("pts/3"); none without one
    std::uint32_t pgrp = 0;          // process group
    std::uint32_t fg_pgrp = 0;       // foreground process group of its terminal; 0 when none
};

// One table: pid -> entry, in no order.
using ProcTable = std::unordered_map<std::uint32_t, ProcEntry>;

// The expensive facts of one process, kept between tables.
struct ProcDetails {
    std::string seen_exe;                      // command name when the details were taken
    std::uint64_t seen_start = 0;              // start when the details were taken
    std::string name;                          // name from the handle; empty when it did not know the process
    std::vector<std::string> cmd;              // arguments; empty when unknown
    std::optional<std::filesystem::path> exe;  // executable path; none when unknown
};

// The cache of details that a caller keeps between tables.
struct DetailCache {
    std::unordered_map<std::uint32_t, ProcDetails> details;  // by pid
    std::uint32_t calls = 0;                                 // tables built with this cache
};

// Every this many tables the system-information handle starts afresh, so that
// facts it reads only when missing (environments) are read again.
constexpr std::uint32_t kFreshHandleEvery = 400;

// The table of this moment. Reads the stat facts of every process, and the
// command line and executable only of processes the cache has not seen with
// the same start and command name. Updates the cache; may replace `system` by
// a fresh handle over the same reader. Never fails: what cannot be read falls
// back as ProcEntry says.
ProcTable process_tree(SystemInfo& system, DetailCache& cache);

// The ancestors of `pid` inside `table`, nearest first, without the pid
// itself: at most 65 entries, none below pid 2. Empty when the pid is not in
// the table or has no parent above 1.
std::vector<const ProcEntry*> ancestor_chain(const ProcTable& table, std::uint32_t pid);

// The recorded parents of `rows` replaced by valid parents: a recorded parent
// counts only while it is itself listed and did not start after the child (a
// child whose start is unknown keeps it); otherwise, and for pid 1, which
// adopts every orphan, the parent is 0.
void set_valid_parents(std::vector<platform::ProcRow>& rows);

}  // namespace procs
