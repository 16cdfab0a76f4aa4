/*
 * Reads process facts from a proc file system rooted at a chosen folder, which is the only state
 * kept. list opens the root, takes each all-digit entry as a pid, reads its stat through the open
 * directory and hands it to parse_stat. parse_stat takes the command name from between the first
 * '(' and the last ')', counts the blank-separated fields after it and drops zombies and dead
 * processes. The per-pid methods build <root>/<pid>/... paths and give nothing for pid 0 or for a
 * file or link that cannot be read. The boot time is fetched on each call and turns the stat's
 * start into seconds since 1970.
 */
#include "platform/proc_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "common/proc_time.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Numbered fields of /proc/<pid>/stat (proc(5)), counted from the state.
constexpr int kStateField = 3;
constexpr int kParentField = 4;
constexpr int kGroupField = 5;
constexpr int kTtyField = 7;
constexpr int kForegroundField = 8;
// The field loop stops after this field; the start time lies further on and is read separately
// from the whole text.
constexpr int kLastFieldWanted = kForegroundField;

// Device majors of terminal lines (linux/major.h).
constexpr std::uint64_t kTtyMajor = 4;          // tty0..tty63, then ttyS0..
// Minors from 64 upward of the tty major are serial lines: minor 64 is ttyS0 and minor 65 is
// ttyS1.
constexpr std::uint64_t kSerialMinorBase = 64;  // first ttyS minor
constexpr std::uint64_t kPtsFirstMajor = 136;   // UNIX98 pty slaves, 256 minors per major...
constexpr std::uint64_t kPtsLastMajor = 143;    // ...over eight majors
constexpr std::uint64_t kMinorsPerMajor = 256;

std::optional<std::string> read_file(const fs::path& path) { return pv::read_proc_file(path); }

// A stat file read relative to an open /proc folder, in one read: the file is
// far smaller than the buffer, and a short read is its end.
std::optional<std::string> read_stat_at(int dir_fd, const char* pid_name) {
    // 32 bytes hold a pid of at most ten digits plus "/stat"; a longer name is refused rather than
    // cut short.
    char path[32];
    int len = std::snprintf(path, sizeof path, "%s/stat", pid_name);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) return std::nullopt;
    // Opening relative to the listed directory's descriptor spares rebuilding the root path for
    // every process.
    int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[4096];
    std::string out;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A read cut short by a signal is retried; any other error drops the whole file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
        // A read that fills the buffer may have more behind it, so the loop reads again; a shorter
        // read is taken as the end.
        if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
    ::close(fd);
    return out;
}

std::optional<fs::path> read_link(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return target;
}

// A process id from a directory name: digits only, 1 to 2^32-1.
std::optional<std::uint32_t> pid_of_name(std::string_view name) {
    // Requiring a first digit of 1 to 9 rejects ".", "..", names with a leading zero such as
    // "007", and pid 0.
    if (name.empty() || name.front() < '1' || name.front() > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
    // Trailing non-digits and values too large for 32 bits are refused, so only exact numbers
    // count as pids.
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return v;
}

// A signed decimal field; 0 when it is not one.
std::int64_t field_number(std::string_view s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A partial parse counts as no number, so "12abc" gives 0 rather than 12.
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return v;
}

// A process or group id field; 0 for -1 (none) and for anything out of range.
std::uint32_t id_field(std::string_view s) {
    std::int64_t v = field_number(s);
    // Examples: "-1" gives 0, "4294967296" gives 0, "1234" gives 1234.
    return v > 0 && v <= 0xFFFFFFFF ? static_cast<std::uint32_t>(v) : 0;
}

fs::path pid_dir(const fs::path& root, std::uint32_t pid) { return root / std::to_string(pid); }

}  // namespace

std::optional<std::string> tty_name(std::uint64_t tty_nr) {
    if (tty_nr == 0) return std::nullopt;
    // The major is bits 8 to 19. The minor is bits 0 to 7 with bits 20 to 31 above them. Example:
    // 34817 (0x8801) gives major 136 and minor 1, so the name is pts/1.
    std::uint64_t major = (tty_nr >> 8) & 0xfff;
    std::uint64_t minor = (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00);
    if (major >= kPtsFirstMajor && major <= kPtsLastMajor)
        return "pts/" + std::to_string((major - kPtsFirstMajor) * kMinorsPerMajor + minor);
    if (major == kTtyMajor) {
        // Major 4: minor 2 gives tty2, minor 70 gives ttyS6, and minors from 256 upward fall
        // through to none.
        if (minor < kSerialMinorBase) return "tty" + std::to_string(minor);
        if (minor < kMinorsPerMajor) return "ttyS" + std::to_string(minor - kSerialMinorBase);
    }
    return std::nullopt;
}

std::optional<ProcRow> parse_stat(std::uint32_t pid, std::string_view text,
                                  std::optional<std::uint64_t> boot) {
    // A stat text without '(' or ')', or with the last ')' before the first '(', has no command
    // name and gives none.
    std::size_t open = text.find('(');
    std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;

    ProcRow row;
    row.pid = pid;
    row.comm = std::string(text.substr(open + 1, close - open - 1));

    std::string_view rest = text.substr(close + 1);
    // The count starts one below the state's number, so the first token after ')' becomes field 3.
    int field = kStateField - 1;
    std::size_t i = 0;
    while (i < rest.size() && field < kLastFieldWanted) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\n')) ++i;
        if (i == rest.size()) break;
        std::size_t end = rest.find_first_of(" \n", i);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view f = rest.substr(i, end - i);
        // Fields between the wanted ones, such as field 6, reach the default branch and are
        // skipped.
        switch (++field) {
            case kStateField:
                // Zombies (Z) and dead processes (X, x) give no row at all; this is how list
                // leaves them out.
                if (f == "Z" || f == "X" || f == "x") return std::nullopt;
                break;
            case kParentField: row.parent = id_field(f); break;
            case kGroupField: row.pgrp = id_field(f); break;
            case kTtyField: {
                // Printed as a signed int: a large pts minor may set the sign bit.
                auto nr = static_cast<std::uint32_t>(field_number(f));
                row.tty = tty_name(nr);
                break;
            }
            case kForegroundField: row.fg_pgrp = id_field(f); break;
            default: break;
        }
        i = end;
    }
    // A missing boot time, or a start that cannot be read, leaves start at 0.
    if (boot) row.start = pv::start_time_from_stat(text, *boot).value_or(0);
    return row;
}

std::vector<std::string> split_nul_list(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // A final entry with no NUL after it still counts.
        std::size_t end = bytes.find('\0', i);
        if (end == std::string_view::npos) end = bytes.size();
        out.emplace_back(bytes.substr(i, end - i));
        i = end + 1;
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

ProcfsReader::ProcfsReader(fs::path root) : root_(std::move(root)) {}

std::vector<ProcRow> ProcfsReader::list() {
    std::vector<ProcRow> rows;
    DIR* dir = ::opendir(root_.c_str());
    if (!dir) return rows;
    // Read once per listing and shared by every row; without it every start is 0.
    std::optional<std::uint64_t> boot = pv::boot_time(root_);
    while (dirent* d = ::readdir(dir)) {
        std::optional<std::uint32_t> pid = pid_of_name(d->d_name);
        if (!pid) continue;
        // A process that ended since the listing has no stat any more: it is left out.
        std::optional<std::string> text = read_stat_at(::dirfd(dir), d->d_name);
        if (!text) continue;
        // A stat that does not parse, a zombie's for one, is skipped without any report.
        if (std::optional<ProcRow> row = parse_stat(*pid, *text, boot)) rows.push_back(std::move(*row));
    }
    ::closedir(dir);
    return rows;
}

std::optional<ProcRow> ProcfsReader::row(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    // Unlike list, this reads through the full path and fetches the boot time on its own.
    std::optional<std::string> text = read_file(pid_dir(root_, pid) / "stat");
    if (!text) return std::nullopt;
    return parse_stat(pid, *text, pv::boot_time(root_));
}

std::optional<std::vector<std::string>> ProcfsReader::cmdline(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::optional<std::string> bytes = read_file(pid_dir(root_, pid) / "cmdline");
    if (!bytes) return std::nullopt;
    return split_nul_list(*bytes);
}

std::optional<fs::path> ProcfsReader::exe(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    // The target is returned as the link stores it; a link that cannot be read gives none.
    return read_link(pid_dir(root_, pid) / "exe");
}

std::optional<fs::path> ProcfsReader::cwd(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    return read_link(pid_dir(root_, pid) / "cwd");
}

std::optional<std::vector<std::string>> ProcfsReader::environment(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::optional<std::string> bytes = read_file(pid_dir(root_, pid) / "environ");
    if (!bytes) return std::nullopt;
    return split_nul_list(*bytes);
}

}  // namespace platform
