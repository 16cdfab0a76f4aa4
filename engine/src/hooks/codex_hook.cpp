/*
 * Turns a Codex notification into a hook event, and forwards the notification to the notify
 * program that was saved before ours. codex_event reads only text members of the parsed
 * notification. previous_notify reads the saved argv from the support folder.
 * pass_to_previous_notify starts that argv detached, with the notification's JSON added as the
 * last argument.
 */
#include "hooks/codex_hook.h"

#include "common/json/reader.h"
#include "common/whole_file.h"
#include "hooks/claude_hook.h"
#include "model/time.h"
#include "platform/detached_child.h"
#include "readers/json_lines.h"

namespace hooks {

namespace {

// The size limit of the saved notify program of Codex.
constexpr std::uint64_t kMaxPreviousNotifyBytes = 64 * 1024;

using pv::json::Value;

constexpr const char* kPreviousNotifyFile = "codex-notify-previous.json";

// Gives an owned string of the member, or none when readers::text_member finds no text there.
std::optional<std::string> text_of(const Value& v, std::string_view key) {
    const auto text = readers::text_member(v, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

model::HookEvent codex_event(const Value& notification, const std::vector<std::uint32_t>& ancestors,
                             std::uint64_t at) {
    model::HookEvent e;
    e.source = "codex";
    // Only the type agent-turn-complete maps to Waiting; any other type, or none, gives Unknown.
    e.state = readers::member_is(notification, "type", "agent-turn-complete") ? model::AgentState::Waiting
                                                                              : model::AgentState::Unknown;
    e.session_id = text_of(notification, "thread-id");
    e.cwd = text_of(notification, "cwd");
    if (const auto last = readers::text_member(notification, "last-assistant-message"))
        e.message = model::clip_chars(*last, kLastMessageChars);
    e.ancestors = ancestors;
    e.at = at;
    return e;
}

std::optional<std::vector<std::string>> previous_notify(const std::filesystem::path& support) {
    // The read is limited to kMaxPreviousNotifyBytes, and any read failure gives none, so nothing
    // is forwarded.
    auto bytes = pv::read_whole_file(support / kPreviousNotifyFile, kMaxPreviousNotifyBytes);
    if (!bytes.ok()) return std::nullopt;
    auto value = pv::json::parse(*bytes);
    // An empty array is refused because pass_to_previous_notify takes argv->front() as the
    // program; one non-text item refuses the whole array.
    if (!value.ok() || !value->is_array() || value->items().empty()) return std::nullopt;
    std::vector<std::string> argv;
    for (const Value& item : value->items()) {
        if (!item.is_string()) return std::nullopt;
        argv.push_back(item.as_string());
    }
    return argv;
}

void pass_to_previous_notify(const std::filesystem::path& support, const std::string& json_arg) {
    auto argv = previous_notify(support);
    if (!argv) return;
    // Example: saved ["/bin/prog","-x"] with json_arg J starts /bin/prog with the arguments -x, J.
    std::vector<std::string> args(argv->begin() + 1, argv->end());
    args.push_back(json_arg);
    (void)platform::start_detached(argv->front(), args);
}

}  // namespace hooks
