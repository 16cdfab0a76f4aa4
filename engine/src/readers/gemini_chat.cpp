/*
 * Finds and reads Gemini CLI chat logs. latest_gemini_chat maps a working folder to its project
 * folder under the Gemini home, first through projects.json and then by scanning tmp for a
 * matching .project_root, and picks the newest chat file there. gemini_chat_lines replays a chat
 * file's records through Replay, handling whole-list replacements, rewinds and per-id updates,
 * into the final message list that both gemini_session_status and gemini_history read. The status
 * takes its title from the first typed prompt, its session id from the file's first line, and its
 * state from the newest prompt, answer or notice.
 */
#include "readers/gemini_chat.h"

#include <string>
#include <system_error>
#include <unordered_map>

#include "common/json/reader.h"
#include "model/time.h"
#include "platform/support.h"
#include "readers/content_text.h"
#include "readers/json_lines.h"
#include "readers/push_message.h"
#include "readers/read_text_tail.h"
#include "readers/small_file.h"
#include "readers/tool_call_summary.h"

namespace readers {

namespace {

namespace fs = std::filesystem;
using model::AgentState;
using pv::json::Value;

// The project folder that "projects.json" names for the folder text.
std::optional<fs::path> listed_project(const fs::path& home, const std::string& folder) {
    const auto text = read_small_text(home / "projects.json", kGeminiProjectsBytes);
    if (!text) return std::nullopt;
    auto parsed = pv::json::parse(*text);
    if (!parsed.ok()) return std::nullopt;
    const Value* projects = member(*parsed, "projects");
    if (projects == nullptr) return std::nullopt;
    // The folder text is the key within the "projects" object; its value names the project's
    // folder.
    const auto name = text_member(*projects, folder);
    // The name becomes a folder inside "tmp"; one that would lead elsewhere is
    // not taken.
    if (!name || !one_segment(*name)) return std::nullopt;
    return home / "tmp" / std::string(*name);
}

// The first folder of "tmp" whose ".project_root" holds the folder text.
std::optional<fs::path> found_project(const fs::path& home, const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(home / "tmp", ec);
    // Iteration stops at the first error, so a missing tmp folder finds nothing; "first" follows
    // the directory's own order.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto root = read_small_text(it->path() / ".project_root", kGeminiRootBytes);
        // Trimming lets a .project_root ending in a line feed still match.
        if (root && model::trim_white_space(*root) == folder) return it->path();
    }
    return std::nullopt;
}

// A message's text: its display content's text, else its content's, else "".
std::string message_text(const Value& message) {
    static const Value kNull;
    const Value* shown = member(message, "displayContent");
    // The null value makes content_text give nothing; an empty displayContent string still gives
    // "" and wins over content.
    if (auto text = content_text(shown != nullptr ? *shown : kNull)) return std::move(*text);
    const Value* content = member(message, "content");
    if (auto text = content_text(content != nullptr ? *content : kNull)) return std::move(*text);
    return {};
}

// Whether the message is a prompt the person typed: a user message whose
// text, leading white space removed, is not empty and starts with none of
// "/", "<" and "?".
bool is_prompt(const Value& message, const std::string& text) {
    if (!member_is(message, "type", "user")) return false;
    const std::string_view rest = model::trim_start_white_space(text);
    // For example "/help", "<context>" and "?" are not prompts, nor is a message of only white
    // space.
    return !rest.empty() && rest.front() != '/' && rest.front() != '<' && rest.front() != '?';
}

// The message list being replayed, with the first position of each id.
class Replay {
public:
    void apply(Value&& record) {
        // "$set" replaces the whole list and rebuilds the index from it.
        if (const Value* set = member(record, "$set")) {
            const Value* messages = member(*set, "messages");
            if (messages != nullptr && messages->is_array()) {
                list_ = messages->items();
                reindex();
            }
            return;
        }
        // "$rewindTo" cuts the list before the first message with that id, dropping it and all
        // after; an unknown id changes nothing.
        if (const auto target = text_member(record, "$rewindTo")) {
            const auto at = index_.find(std::string(*target));
            if (at != index_.end()) {
                list_.resize(at->second);
                reindex();
            }
            return;
        }
        const auto id = text_member(record, "id");
        const Value* type = member(record, "type");
        // Records without an id, or with a missing or null type, are ignored.
        if (!id || type == nullptr || type->is_null()) return;
        std::string key(*id);
        const auto at = index_.find(key);
        if (at != index_.end()) {
            // A known id is replaced in place and keeps its position; a new id is appended and
            // indexed.
            list_[at->second] = std::move(record);
        } else {
            index_.emplace(std::move(key), list_.size());
            list_.push_back(std::move(record));
        }
    }

    // Leaves the list moved from, so it is called once after all records.
    std::vector<Value> take() { return std::move(list_); }

private:
    // emplace keeps the first position when a replaced list holds an id twice.
    void reindex() {
        index_.clear();
        for (std::size_t i = 0; i < list_.size(); ++i)
            if (const auto id = text_member(list_[i], "id")) index_.emplace(std::string(*id), i);
    }

    std::vector<Value> list_;
    std::unordered_map<std::string, std::size_t> index_;  // id -> first position in list_
};

}  // namespace

fs::path gemini_home() {
    // GEMINI_CLI_HOME, when env_folder yields it, holds the .gemini folder; otherwise the home
    // directory does.
    if (auto dir = env_folder("GEMINI_CLI_HOME")) return *dir / ".gemini";
    return platform::home_dir() / ".gemini";
}

std::optional<SessionFile> latest_gemini_chat(std::string_view cwd, std::uint64_t start_s) {
    const std::string folder = folder_text(cwd);
    const fs::path home = gemini_home();
    std::optional<fs::path> project = listed_project(home, folder);
    // The scan of tmp runs only when projects.json gives no usable entry.
    if (!project) project = found_project(home, folder);
    if (!project) return std::nullopt;
    return newest_jsonl(*project / "chats", since_bound_ms(start_s), true);
}

std::vector<Value> gemini_chat_lines(const fs::path& path) {
    // Reads from the start of the file, at most kGeminiChatBytes; records beyond that are not
    // replayed.
    const std::optional<std::string> text = read_text_tail(path, false, kGeminiChatBytes);
    if (!text) return {};
    Replay replay;
    JsonLines lines{*text};
    while (auto record = next_json_line(lines)) replay.apply(std::move(*record));
    return replay.take();
}

model::SessionStatus gemini_session_status(const fs::path& path, std::uint64_t since_ms) {
    model::SessionStatus status;
    status.since = since_ms;
    const std::vector<Value> list = gemini_chat_lines(path);

    // The first typed prompt in list order gives the title, its first line clipped to
    // kGeminiTitleChars.
    for (const Value& message : list) {
        const std::string text = message_text(message);
        if (is_prompt(message, text)) {
            status.title = model::clip_chars(first_line(text), kGeminiTitleChars);
            break;
        }
    }

    // The session id is read from the file's very first line, not from the replayed list.
    if (const auto head = read_text_tail(path, false, kGeminiIdBytes)) {
        JsonLines lines{*head};
        if (const auto first = next_json_line(lines)) {
            if (const auto id = text_member(*first, "sessionId")) status.session_id = std::string(*id);
        }
    }

    // Walking from the newest message, the first prompt, answer or notice decides the state and
    // returns; messages of other types are passed over.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const Value& message = *it;
        const std::string text = message_text(message);
        const bool prompt = is_prompt(message, text);
        const bool answer = member_is(message, "type", "gemini");
        const bool notice = member_is(message, "type", "error") || member_is(message, "type", "info");
        if (!prompt && !answer && !notice) continue;

        if (const auto stamp = text_member(message, "timestamp")) {
            if (const auto ms = model::parse_epoch_ms(*stamp)) status.since = *ms;
        }
        if (prompt) {
            status.state = AgentState::Working;
        } else if (answer) {
            const Value* calls = member(message, "toolCalls");
            const bool calling = calls != nullptr && calls->is_array() && !calls->items().empty();
            // An answer that calls tools or has no text is still mid-turn.
            if (calling || model::trim_white_space(text).empty()) {
                status.state = AgentState::Working;
            } else {
                status.state = AgentState::Waiting;
                status.last_message = model::clip_chars(text, kGeminiLastMessageChars);
            }
        } else {
            // An error or info notice leaves the agent waiting; its text becomes the last message
            // only when not empty.
            status.state = AgentState::Waiting;
            std::string clipped = model::clip_chars(text, kGeminiLastMessageChars);
            if (!clipped.empty()) status.last_message = std::move(clipped);
        }
        return status;
    }
    // No prompt, answer or notice in the list means idle.
    status.state = AgentState::Idle;
    return status;
}

std::vector<model::ChatMessage> gemini_history(const fs::path& path) {
    using model::Role;
    std::vector<model::ChatMessage> turns;
    // Messages are turned into history in list order; an answer adds its tool calls after its
    // text, and info notices and non-prompt user messages are left out.
    for (const Value& message : gemini_chat_lines(path)) {
        const auto stamp = text_member(message, "timestamp");
        const std::optional<std::string> at = stamp ? std::optional<std::string>(*stamp) : std::nullopt;
        const std::string text = message_text(message);
        if (member_is(message, "type", "gemini")) {
            push_message(turns, Role::Agent, text, at);
            push_tool_calls(turns, member(message, "toolCalls"), at);
        } else if (member_is(message, "type", "error")) {
            push_message(turns, Role::Agent, text, at);
        } else if (is_prompt(message, text)) {
            push_message(turns, Role::User, text, at);
        }
    }
    keep_newest(turns);
    return turns;
}

}  // namespace readers
