/*
 * Runs the engine's reader loop. read_engine_events cuts the output into lines, drops a trailing
 * carriage return and passes each line to handle_line. handle_line checks UTF-8, parses JSON and
 * routes the event by its "type" to the handshake, the agent summary, the set-aside table or the
 * channel. The loop stops at the end of output, a failed read, an overlong line or a closed
 * receiver. Only the first three clear the handshake and send the disconnect error.
 */
#include "os/engine/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/json/reader.h"

namespace os {
namespace {

constexpr std::size_t kReadBuffer = 8192;

bool protocol_is_3(const pv::json::Value& hello) {
    const auto* p = hello.find("protocol");
    if (p == nullptr || !p->is_number()) return false;
    if (p->num_kind() == pv::json::NumKind::U64) return p->as_u64() == 3;
    return false;  // negative numbers and floats (3.0 too) are not the integer 3
}

// Handles one line; false when the channel's receiving end is gone.
bool handle_line(ReaderParts& parts, std::string_view line) {
    if (!pv::json::valid_utf8(line))
        return parts.channel->send(pv::Error("stream did not contain valid UTF-8"));
    auto parsed = pv::json::parse(line);
    if (!parsed.ok()) {
        pv::Error e("invalid engine response");
        e.causes.push_back(parsed.error().full_text());
        return parts.channel->send(std::move(e));
    }
    pv::json::Value event = std::move(parsed).value();
    const auto* type_field = event.find("type");
    std::string type =
        type_field != nullptr && type_field->is_string() ? type_field->as_string() : std::string();
    if (type == "hello") {
        // A hello tells the handshake which engine process spoke and whether its protocol matched,
        // and it still goes on through the channel.
        parts.handshake->hello(parts.engine, protocol_is_3(event));
        return parts.channel->send(std::move(event));
    }
    // After the summary update there is no return, so a snapshot falls through to the routing
    // below.
    if (type == "snapshot") {
        std::lock_guard lock(parts.summary->mu);
        if (parts.summary->summary) publish_agent_summary(*parts.summary->summary, event);
    }
    if (is_set_aside_type(type)) {
        std::lock_guard lock(parts.latest->mu);
        // Assigning by type keeps only the newest event of each set-aside type and drops any older
        // one that was not yet taken; nothing goes to the channel.
        parts.latest->events[type] = std::move(event);
        return true;
    }
    return parts.channel->send(std::move(event));
}

}  // namespace

void read_engine_events(ReaderParts parts, platform::OwnedFd output) {
    std::string pending;
    // Each search for a line feed starts at `scanned`, so a long line that arrives over many reads
    // is not searched again from its start. For example, after 8192 bytes with no line feed, the
    // next read's search starts at offset 8192.
    std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
    char buffer[kReadBuffer];
    bool receiver_alive = true;
    while (receiver_alive) {
        ssize_t n = ::read(output.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A pipe that fails once fails again: report it and end as at the end of output.
            pv::Error e(std::strerror(errno));
            e.sys_errno = errno;
            receiver_alive = parts.channel->send(std::move(e));
            break;
        }
        if (n == 0) {
            if (!pending.empty()) {
                // At the end of output, a last line without a line feed is still handled, with its
                // carriage return removed like the others.
                if (pending.back() == '\r') pending.pop_back();
                receiver_alive = handle_line(parts, pending);
            }
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        while (receiver_alive) {
            std::size_t nl = pending.find('\n', scanned);
            if (nl == std::string::npos) break;
            std::string_view line(pending.data() + start, nl - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            receiver_alive = handle_line(parts, line);
            start = nl + 1;
            scanned = start;
        }
        // All handled lines leave in one erase. What remains holds no line feed, so all of it
        // counts as scanned.
        pending.erase(0, start);
        scanned = pending.size();
        // The limit applies only to the unfinished tail, so one read of many short lines never
        // trips it. With max_line 100, two complete 75-byte lines pass, but 101 bytes without a
        // line feed end reading.
        if (receiver_alive && pending.size() > parts.max_line) {
            receiver_alive = parts.channel->send(pv::Error("the engine wrote a line longer than " +
                                                           std::to_string(parts.max_line) + " bytes"));
            break;
        }
    }
    output.reset();
    // With no receiver left, no one would read the disconnect error, so nothing more is sent and
    // the handshake is left as it is.
    if (!receiver_alive) return;
    parts.handshake->ended(parts.engine);
    parts.channel->send(pv::Error(std::string(kDisconnected)));
}

}  // namespace os
