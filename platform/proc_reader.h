// The process facts the engine reads from the system, behind one small
// interface so that the process table can be built from the real /proc, from a
// fake tree laid out by a test, or from a counting test double.
//
// Threads: a ProcfsReader keeps nothing between calls and may be used from any
// thread; a reader handed to a SystemInfo belongs to that handle's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One process as its stat file gives it: the cheap facts, read for every
// process on every table.
struct ProcRow {
    std::uint32_t pid = 0;           // process id
    std::uint32_t parent = 0;        // parent id as recorded (field 4); may name a process that ended
    std::string comm;                // command name (at most 15 bytes; may hold blanks and ')')
    std::uint64_t start = 0;         // start, seconds since 1970; 0 when unknown
    std::optional<std::string> tty;  // controlling terminal without "/dev/" ("pts/3"); none without one
    std::uint32_t pgrp = 0;          // process group (field 5)
    std::uint32_t fg_pgrp = 0;       // foreground process group of its terminal (field 8); 0 when none
};

// Reads process facts. Every read of a process that is gone, or that cannot
// be read, gives nothing; none of them fails otherwise.
class ProcReader {
public:
    virtual ~ProcReader() = default;

    // Every process of this moment except zombies, in the order the system
    // lists them; empty when the list cannot be read.
    virtual std::vector<ProcRow> list() = 0;

    // The stat facts of one process; none when it is gone or a zombie.
    virtual std::optional<ProcRow> row(std::uint32_t pid) = 0;

    // The command-line arguments, program first, as raw bytes.
    virtual std::optional<std::vector<std::string>> cmdline(std::uint32_t pid) = 0;

    // The executable, working folder and environment ("NAME=value" entries).
    virtual std::optional<std::filesystem::path> exe(std::uint32_t pid) = 0;
    virtual std::optional<std::filesystem::path> cwd(std::uint32_t pid) = 0;
    virtual std::optional<std::vector<std::string>> environment(std::uint32_t pid) = 0;
};

// The reader over a proc file system: /proc, or a fake tree with the same
// layout (<root>/stat with "btime", <root>/<pid>/stat, cmdline, environ and
// the exe and cwd links).
class ProcfsReader final : public ProcReader {
public:
    explicit ProcfsReader(std::filesystem::path root = "/proc");

    std::vector<ProcRow> list() override;
    std::optional<ProcRow> row(std::uint32_t pid) override;
    std::optional<std::vector<std::string>> cmdline(std::uint32_t pid) override;
    std::optional<std::filesystem::path> exe(std::uint32_t pid) override;
    std::optional<std::filesystem::path> cwd(std::uint32_t pid) override;
    std::optional<std::vector<std::string>> environment(std::uint32_t pid) override;

private:
    std::filesystem::path root_;
};

// The row of process `pid` from the text of its stat file. The command name
// sits between the first '(' and the last ')', so blanks and ')' inside it do
// no harm; the numbered fields are read after the last ')'. A field that is
// missing reads as 0. `boot` is the boot time for the start (none: start 0).
// None when the text has no command name in parentheses, or the process is a
// zombie or dead.
std::optional<ProcRow> parse_stat(std::uint32_t pid, std::string_view text,
                                  std::optional<std::uint64_t> boot);

// The terminal name of a tty_nr device number ("pts/5", "tty2", "ttyS0");
// none for 0 and for devices that are no terminal lines.
std::optional<std::string> tty_name(std::uint64_t tty_nr);

// A NUL-separated list (cmdline, environ) as its entries. The final NUL ends
// the last entry; trailing empty entries (the padding a program leaves after
// it rewrote its title) are dropped.
std::vector<std::string> split_nul_list(std::string_view bytes);

}  // namespace platform
