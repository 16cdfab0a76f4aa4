/*
 * Dispatches one hook event by source. A Codex notification comes as an argument and is first
 * passed on to the previous notify program; Claude Code's hook input is read from standard input.
 * Each is parsed as JSON, turned into a hook event with the process's ancestor pids and the time
 * in milliseconds, and stored.
 */
#include "hooks/take_event.h"

#include <unistd.h>

#include <cerrno>

#include "common/json/reader.h"
#include "hooks/claude_hook.h"
#include "hooks/codex_hook.h"
#include "hooks/event_store.h"
#include "platform/ancestors.h"
#include "platform/support.h"

namespace hooks {

namespace {

constexpr std::size_t kReadChunk = 65536;  // bytes taken from standard input per read

pv::Result<std::string> read_stdin() {
    std::string bytes;
    char buf[kReadChunk];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            // Checked before appending, so the buffer never exceeds kMaxHookInput bytes; the
            // message shows the limit in MiB (32 << 20, shifted right by 20, gives 32).
            if (bytes.size() + static_cast<std::size_t>(n) > kMaxHookInput)
                return pv::Error("standard input is longer than " + std::to_string(kMaxHookInput >> 20) +
                                 " MiB; the event is dropped");
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return pv::Error::from_errno("cannot read standard input");
        }
    }
    if (!pv::json::valid_utf8(bytes)) return pv::Error("standard input is not UTF-8");
    return bytes;
}

std::vector<std::uint32_t> own_ancestors() {
    return platform::ancestor_pids(static_cast<std::uint32_t>(::getpid()));
}

pv::Status take_codex(const std::optional<std::string>& json_arg) {
    if (!json_arg) return pv::Error("codex notify passes JSON as an argument");
    // Before parsing: the previous program gets even what we cannot read.
    pass_to_previous_notify(platform::support_dir(), *json_arg);
    pv::json::Value notification = PV_TRY(pv::json::parse(*json_arg));
    return store_event(codex_event(notification, own_ancestors(), platform::unix_millis()));
}

pv::Status take_claude() {
    const std::string text = PV_TRY(read_stdin());
    const pv::json::Value input = PV_TRY(pv::json::parse(text));
    const std::vector<std::uint32_t> ancestors = own_ancestors();
    const std::uint64_t at = platform::unix_millis();
    // Lets claude_event read the event already stored under the same source, session and
    // ancestors.
    const auto stored = [](const model::HookEvent& fresh) {
        return read_event(event_path(fresh.source, fresh.session_id, fresh.ancestors));
    };
    auto event = claude_event(input, ancestors, at, stored);
    // No event from claude_event means nothing is stored, and it is not an error.
    if (!event) return pv::ok();
    return store_event(*event);
}

}  // namespace

pv::Status take_event(std::string_view source, const std::optional<std::string>& json_arg) {
    if (source == "codex") return take_codex(json_arg);
    if (source == "claude") return take_claude();
    return pv::Error("unknown hook source " + std::string(source));
}

}  // namespace hooks
