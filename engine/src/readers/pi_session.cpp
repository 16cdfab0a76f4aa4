/*
 * Finds and reads the session files of the pi agent and of the harness, which share one record
 * format. pi_agent_dir picks the agent folder, pi_session_folder_name maps a working folder to its
 * subfolder under "sessions", and latest_pi_session takes the newest JSON-lines file there.
 * pi_session_status first lets read_head take the session id and a title from the start of the
 * file. It then scans the tail, where a session_info name overrides that title and the last
 * message record sets the state, the last message and `since`.
 */
#include "readers/pi_session.h"

#include "model/time.h"
#include "platform/support.h"
#include "readers/content_text.h"
#include "readers/json_lines.h"
#include "readers/read_text_tail.h"

namespace readers {

namespace {

using model::AgentState;
using pv::json::Value;

// Whether a message's `content` is an array holding a tool call.
bool calls_tool(const Value* content) {
    // A string or null `content` never counts as a tool call; only a `toolCall` part inside an
    // array does.
    if (content == nullptr || !content->is_array()) return false;
    for (const Value& part : content->items())
        if (member_is(part, "type", "toolCall")) return true;
    return false;
}

// Reads the head: the session id and the title of the first user text.
void read_head(const std::filesystem::path& path, model::SessionStatus& status) {
    const std::optional<std::string> head = read_text_tail(path, false, kPiHeadBytes);
    if (!head) return;
    JsonLines lines{*head};
    while (auto record = next_json_line(lines)) {
        if (member_is(*record, "type", "session")) {
            const auto id = text_member(*record, "id");
            // Each session record overwrites the id, so the last one in the head wins, and one
            // without a text id clears it.
            status.session_id = id ? std::optional<std::string>(std::string(*id)) : std::nullopt;
            continue;
        }
        // Once a title is set, message records are skipped but session records are still read; the
        // first user message that yields text gives the title.
        if (status.title || !member_is(*record, "type", "message")) continue;
        const Value* message = member(*record, "message");
        if (message == nullptr || !member_is(*message, "role", "user")) continue;
        const Value* content = member(*message, "content");
        if (content == nullptr) continue;
        // When content_text gives nothing, no title is set and a later user message is tried.
        if (const auto text = content_text(*content))
            status.title = model::clip_chars(first_line(*text), kPiTitleChars);
    }
}

}  // namespace

std::filesystem::path pi_agent_dir(bool harness) {
    // env_folder treats an empty variable as unset, so an empty value falls back to the home
    // folder.
    if (auto dir = env_folder(harness ? "VESMARK_CODING_AGENT_DIR" : "PI_CODING_AGENT_DIR")) return *dir;
    return platform::home_dir() / (harness ? ".vesmark/agent" : ".pi/agent");
}

std::string pi_session_folder_name(std::string_view folder) {
    while (folder.starts_with('/')) folder.remove_prefix(1);
    std::string name = "--";
    name.reserve(folder.size() + 4);
    for (const char c : folder) name.push_back(c == '/' || c == '\\' || c == ':' ? '-' : c);
    return name + "--";
}

std::optional<SessionFile> latest_pi_session(std::string_view cwd, std::uint64_t start_s, bool harness) {
    const std::filesystem::path folder =
        pi_agent_dir(harness) / "sessions" / pi_session_folder_name(folder_text(cwd));
    return newest_jsonl(folder, since_bound_ms(start_s), false);
}

// The head is read before the tail so that a session_info name in the tail replaces a head title.
model::SessionStatus pi_session_status(const std::filesystem::path& path, std::uint64_t since_ms) {
    model::SessionStatus status;
    status.since = since_ms;
    read_head(path, status);

    const std::optional<std::string> tail = read_text_tail(path, true, kPiTailBytes);
    // An unreadable tail returns with the head's id and title kept and no state.
    if (!tail) return status;
    std::optional<Value> last;
    JsonLines lines{*tail};
    while (auto record = next_json_line(lines)) {
        if (member_is(*record, "type", "session_info")) {
            if (const auto name = text_member(*record, "name")) status.title = std::string(*name);
        } else if (member_is(*record, "type", "message")) {
            // Only the last message record survives; each later one replaces it.
            last = std::move(*record);
        }
    }
    if (!last) {
        status.state = AgentState::Idle;
        return status;
    }

    // kNull lets the role and content lookups run on a record that has no `message`.
    static const Value kNull;
    const Value* message = member(*last, "message");
    if (message == nullptr) message = &kNull;
    const Value* content = member(*message, "content");
    // Any role but assistant, or an assistant message with a toolCall part, means Working; only a
    // plain assistant reply means Waiting.
    if (!member_is(*message, "role", "assistant") || calls_tool(content)) {
        status.state = AgentState::Working;
    } else {
        status.state = AgentState::Waiting;
        std::optional<std::string> text = content != nullptr ? content_text(*content) : std::nullopt;
        if (!text) {
            // An errorMessage is used only when the content yields no text.
            if (const auto error = text_member(*message, "errorMessage")) text = std::string(*error);
        }
        if (text) status.last_message = model::clip_chars(*text, kPiLastMessageChars);
    }
    if (const auto stamp = text_member(*last, "timestamp")) {
        // `since` moves to the last message's timestamp only when it parses; otherwise since_ms
        // stays.
        if (const auto ms = model::parse_epoch_ms(*stamp)) status.since = *ms;
    }
    return status;
}

}  // namespace readers
