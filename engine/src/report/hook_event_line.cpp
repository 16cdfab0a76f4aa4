/*
 * Turns one hook-event file into a report line paired with the event's time in seconds.
 * hook_event_line checks the entry with lstat, then reads at most one byte past the size limit
 * through read_head. It parses that text as JSON and builds the line from the at, state and source
 * members.
 */
#include "report/hook_event_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json/reader.h"
#include "common/utf8.h"
#include "platform/ago_text.h"

namespace report {

namespace {

// At most limit + 1 bytes of the file; none when it cannot be opened or read.
std::optional<std::string> read_head(const std::filesystem::path& path, std::size_t limit) {
    // O_NOFOLLOW refuses a link put in place after the lstat check. O_NONBLOCK keeps the open from
    // waiting if the entry is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    // Asking for one byte more than the limit shows whether the file grew beyond it.
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            // An interrupted read is retried; any other read error gives none.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::string>> hook_event_line(const std::filesystem::path& entry,
                                                                     std::uint64_t now) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > kHookEventFileLimit) return std::nullopt;
    const auto bytes = read_head(entry, kHookEventFileLimit);
    // The size is checked again after reading because the file can grow between lstat and read.
    if (!bytes || bytes->size() > kHookEventFileLimit) return std::nullopt;
    const auto value = pv::json::parse(*bytes);
    if (!value.ok() || !value->is_object()) return std::nullopt;
    const pv::json::Value* at = value->find_last("at");
    const pv::json::Value* state = value->find_last("state");
    if (!at || !at->is_number() || at->num_kind() != pv::json::NumKind::U64) return std::nullopt;
    if (!state || !state->is_string()) return std::nullopt;
    const pv::json::Value* source = value->find_last("source");
    const std::string source_text = source && source->is_string() ? source->as_string() : "?";
    // at is in milliseconds and is truncated to whole seconds; for example, 90500 gives 90.
    const std::uint64_t time = at->as_u64() / 1000;
    std::string line = pv::utf8_lossy(entry.filename().string()) + ": " + state->as_string() + " from " +
                       source_text + ", " + platform::ago_text(now, time);
    return std::pair{time, std::move(line)};
}

}  // namespace report
