// Process start times, the one way every writer and every checker computes
// them, so that a recorded (pid, start) pair can later tell whether the process
// still runs or its number went to another program.
//
// A start time is whole seconds since the Unix epoch: the boot time ("btime" of
// /proc/stat) plus the start ticks (field 22 of /proc/<pid>/stat) divided by
// the clock ticks per second. Boot time moves when the wall clock is set, so
// two start times within one second name the same process.
//
// Each function has an overload that takes the /proc root, for tests that lay
// out a fake tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pv {

// "btime" of <proc_root>/stat: seconds since the epoch; none when unreadable.
// The whole of a small /proc file; none when it cannot be opened or read.
std::optional<std::string> read_proc_file(const std::filesystem::path& path);

std::optional<std::uint64_t> boot_time(const std::filesystem::path& proc_root = "/proc");

// The start time from the text of a /proc/<pid>/stat file. The command name in
// parentheses may hold spaces and ')', so the fields are read after the last ')'.
// None when the text has no start ticks.
std::optional<std::uint64_t> start_time_from_stat(std::string_view stat_text, std::uint64_t boot_time);

// The start time of process `pid`; none when it does not exist or cannot be read.
std::optional<std::uint64_t> process_start_time(int pid);
std::optional<std::uint64_t> process_start_time(const std::filesystem::path& proc_root, int pid);

// True when two start times name the same process (at most one second apart).
bool same_start(std::uint64_t a, std::uint64_t b);

// True while `pid` exists and is neither a zombie nor dead.
bool process_alive(int pid);
bool process_alive(const std::filesystem::path& proc_root, int pid);

// True while `pid` is alive and is still the process that started at `start`.
bool process_alive(int pid, std::uint64_t start);
bool process_alive(const std::filesystem::path& proc_root, int pid, std::uint64_t start);

}  // namespace pv
