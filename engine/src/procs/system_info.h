// The system-information handle: what the engine has read so far about the
// processes it was asked about, refreshed for a given list of processes and
// looked up by pid. The process table reads command lines and executables
// through it; the session scanner reads working folders and environments.
//
// Threads: one handle belongs to one thread (the scanner's, or a one-off
// caller's); it is not locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/proc_reader.h"

namespace procs {

// How often a refresh reads one fact.
enum class Read {
    never,         // leave what the handle holds
    every_time,    // read anew at each refresh
    when_missing,  // read only while the handle holds nothing for it
};

// The facts one refresh reads.
struct Facts {
    Read cmd = Read::never;  // command-line arguments
    Read exe = Read::never;  // executable path
    Read cwd = Read::never;  // working folder
    Read env = Read::never;  // environment
};

// What the handle holds for one process.
struct KnownProcess {
    std::string name;                          // process name; see process_name
    std::optional<std::filesystem::path> exe;  // executable path; none when unknown
    std::vector<std::string> cmd;              // arguments, program first, as text; empty when unknown
    std::optional<std::filesystem::path> cwd;  // working folder; none when unknown
    std::vector<std::string> env;              // "NAME=value" entries as text; empty when unknown
};

class SystemInfo {
public:
    explicit SystemInfo(std::shared_ptr<platform::ProcReader> reader);

    // A handle over the real /proc.
    static SystemInfo real();

    // Reads the chosen facts of exactly the listed processes. A listed process
    // that cannot be read any more is dropped when `forget_ended` is set and
    // otherwise keeps what was read before; other processes are left alone.
    void refresh(std::span<const std::uint32_t> pids, const Facts& facts, bool forget_ended);

    // What the handle holds for `pid`; nullptr when it does not know it. The
    // pointer is good until the next refresh.
    const KnownProcess* lookup(std::uint32_t pid) const;

    // The number of processes the handle knows.
    std::size_t size() const { return known_.size(); }

    // The reader underneath; a fresh handle over the same reader starts empty.
    const std::shared_ptr<platform::ProcReader>& reader() const { return reader_; }

private:
    std::shared_ptr<platform::ProcReader> reader_;
    std::unordered_map<std::uint32_t, KnownProcess> known_;
};

// The name of a process from its command name, executable and arguments (raw
// bytes): the command name, except that a name of 15 bytes, which the system
// may have cut, is taken whole from the file name of the executable or of the
// first argument when that begins with it ("gnome-terminal-" becomes
// "gnome-terminal-server"). Invalid UTF-8 becomes U+FFFD.
std::string process_name(std::string_view comm, const std::optional<std::filesystem::path>& exe,
                         std::string_view first_arg);

}  // namespace procs
