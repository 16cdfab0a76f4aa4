/*
 * Reads Linux /proc to learn when a process started and whether it still runs, so that a pid
 * paired with a start time can be told apart from a later process with the same pid. A stat file
 * is read whole, the text after the last ')' is split on spaces, and fields are counted from the
 * state field. The start field, in clock ticks since boot, is divided by the tick rate and added
 * to btime from the system stat file, giving seconds since the epoch. Each public function has an
 * overload that takes the /proc root, so the parsing can run on a prepared folder.
 */
#include "common/proc_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace pv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProc = "/proc";

// Field 22 of /proc/<pid>/stat; counted from the state, field 3, after the ')'.
constexpr int kStartTicksField = 22;
constexpr int kStateField = 3;

}  // namespace

// Reads to end of file in 4096-byte pieces and retries on EINTR. A read error part-way returns
// nullopt, not the partial text.
std::optional<std::string> read_proc_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {

// from_chars stops at the first non-digit, so "123\n" gives 123. A leading sign or space, or a
// value above 64 bits, gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return v;
}

// The fields after the command name, from the state (field 3) on.
std::optional<std::string_view> fields_after_comm(std::string_view stat_text) {
    // The command name may itself hold ')' or spaces, so the last ')' marks its end. For example,
    // "1 (a) b) S 2" leaves " S 2".
    std::size_t close = stat_text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    return stat_text.substr(close + 1);
}

// Field `n` (numbered as in proc(5)) of the text after the command name.
std::optional<std::string_view> stat_field(std::string_view rest, int n) {
    // Counting starts one below the state, so the first token counted is field 3. Runs of spaces
    // are skipped, and a trailing newline is cut from the field returned. For example, with " S 1
    // 2" and n 4, "S" is field 3 and "1" is returned.
    int field = kStateField - 1;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        if (i == rest.size()) break;
        std::size_t end = rest.find(' ', i);
        if (end == std::string_view::npos) end = rest.size();
        if (++field == n) {
            std::string_view f = rest.substr(i, end - i);
            while (!f.empty() && f.back() == '\n') f.remove_suffix(1);
            return f;
        }
        i = end;
    }
    return std::nullopt;
}

fs::path stat_path(const fs::path& proc_root, int pid) { return proc_root / std::to_string(pid) / "stat"; }

bool running_state(std::string_view rest) {
    auto state = stat_field(rest, kStateField);
    if (!state || state->empty()) return false;
    char c = state->front();
    // Z and X or x count as not running. Every other state letter, sleeping and stopped included,
    // counts as alive.
    return c != 'Z' && c != 'X' && c != 'x';
}

}  // namespace

std::optional<std::uint64_t> boot_time(const fs::path& proc_root) {
    auto text = read_proc_file(proc_root / "stat");
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    // The file is scanned line by line for "btime ", whose number is the boot time in seconds
    // since the epoch. A file without that line gives nullopt.
    while (!rest.empty()) {
        std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        constexpr std::string_view kKey = "btime ";
        if (line.substr(0, kKey.size()) == kKey) return parse_u64(line.substr(kKey.size()));
    }
    return std::nullopt;
}

std::optional<std::uint64_t> start_time_from_stat(std::string_view stat_text, std::uint64_t boot) {
    auto rest = fields_after_comm(stat_text);
    if (!rest) return std::nullopt;
    auto field = stat_field(*rest, kStartTicksField);
    if (!field) return std::nullopt;
    auto ticks = parse_u64(*field);
    long hz = ::sysconf(_SC_CLK_TCK);
    if (!ticks || hz <= 0) return std::nullopt;
    // Integer division drops the fraction of a second: 12345 ticks at 100 Hz adds 123 seconds.
    // same_start allows a difference of one second.
    return boot + *ticks / static_cast<std::uint64_t>(hz);
}

std::optional<std::uint64_t> process_start_time(int pid) { return process_start_time(kProc, pid); }

std::optional<std::uint64_t> process_start_time(const fs::path& proc_root, int pid) {
    if (pid <= 0) return std::nullopt;
    auto text = read_proc_file(stat_path(proc_root, pid));
    if (!text) return std::nullopt;
    // The boot time is read after the process's own stat, so a missing process returns before the
    // system stat file is opened.
    auto boot = boot_time(proc_root);
    if (!boot) return std::nullopt;
    return start_time_from_stat(*text, *boot);
}

// A difference of up to one second, in either direction, counts as the same start. So 100 and 101
// match, but 100 and 102 do not.
bool same_start(std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) <= 1; }

bool process_alive(int pid) { return process_alive(kProc, pid); }

bool process_alive(const fs::path& proc_root, int pid) {
    if (pid <= 0) return false;
    auto text = read_proc_file(stat_path(proc_root, pid));
    if (!text) return false;
    auto rest = fields_after_comm(*text);
    // Only the state is checked here, so any live process holding this pid counts. The overload
    // that takes a start time also compares the start time.
    return rest && running_state(*rest);
}

bool process_alive(int pid, std::uint64_t start) { return process_alive(kProc, pid, start); }

bool process_alive(const fs::path& proc_root, int pid, std::uint64_t start) {
    if (pid <= 0) return false;
    auto text = read_proc_file(stat_path(proc_root, pid));
    if (!text) return false;
    auto rest = fields_after_comm(*text);
    // The state is checked before the start time, so a zombie with a matching start time still
    // counts as gone.
    if (!rest || !running_state(*rest)) return false;
    auto boot = boot_time(proc_root);
    if (!boot) return false;
    auto started = start_time_from_stat(*text, *boot);
    return started && same_start(*started, start);
}

}  // namespace pv
