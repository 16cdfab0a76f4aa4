/*
 * Maps one Claude Code hook input to a HookEvent. claude_event first fills the fields every event
 * has (source, session id, cwd, transcript path, ancestors, time). It then dispatches on
 * hook_event_name: PermissionRequest and Notification go to helpers that set the state and the
 * question fields. Stop marks the agent Waiting with its last message clipped, and any other name
 * marks it Working. Only the notification rule consults the stored event, and only it can give no
 * event.
 */
#include "hooks/claude_hook.h"

#include "hooks/permission.h"
#include "hooks/prompt_id.h"
#include "model/time.h"
#include "readers/json_lines.h"
#include "readers/questions.h"

namespace hooks {

namespace {

using model::AgentState;
using model::QuestionKind;
using pv::json::Value;
using readers::member;
using readers::text_member;

// A member that is missing or not a text gives nullopt; otherwise its text is copied.
std::optional<std::string> text_of(const Value& v, std::string_view key) {
    const auto text = text_member(v, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The rule of a "PermissionRequest"; the caller adds the prompt id.
void permission_request(const Value& input, model::HookEvent& e) {
    // The tool name is taken both as a raw member, for permission_ask, and as a text, for matching
    // the two special tools.
    const Value* tool_name = member(input, "tool_name");
    const Value* tool_input = member(input, "tool_input");
    const auto name = text_member(input, "tool_name");
    e.state = AgentState::NeedsInput;
    // A plan exit asks to start the plan, and the plan text, capped by cap_detail, becomes the
    // detail.
    if (name == "ExitPlanMode") {
        e.question_kind = QuestionKind::Plan;
        e.question = std::string(kPlanQuestion);
        if (tool_input != nullptr) {
            if (const auto plan = text_member(*tool_input, "plan")) e.question_detail = cap_detail(*plan);
        }
        return;
    }
    if (name == "AskUserQuestion") {
        auto questions = tool_input != nullptr ? readers::read_questions(*tool_input) : std::nullopt;
        // Without a tool input or readable questions this falls back to an Other question, so
        // claude_event gives it no prompt id.
        if (!questions) {
            e.question_kind = QuestionKind::Other;
            e.question = std::string(kFallbackQuestion);
            return;
        }
        e.question_kind = QuestionKind::Choice;
        e.question = readers::join_texts(*questions);
        // The choices hold the questions themselves; the second member is left empty.
        e.choices = model::Choices{std::move(*questions), std::nullopt};
        return;
    }
    // Any other tool is an ordinary permission ask, built from its name, its input and Claude's
    // permission suggestions.
    PermissionAsk ask = permission_ask(tool_name, tool_input, member(input, "permission_suggestions"));
    e.question_kind = QuestionKind::Permission;
    e.question = std::move(ask.question);
    e.question_detail = std::move(ask.detail);
    e.choices = std::move(ask.choices);
}

// The rule of a "Notification"; false for no event.
bool notification(const Value& input, const StoredEvent& stored, model::HookEvent& e) {
    const auto type = text_member(input, "notification_type");
    // idle_prompt only marks the agent Waiting and sets no question.
    if (type == "idle_prompt") {
        e.state = AgentState::Waiting;
        return true;
    }
    if (type == "permission_prompt") {
        // The PermissionRequest of this prompt has said more already.
        if (auto before = stored(e); before && before->state == AgentState::NeedsInput &&
                                     before->question_kind == QuestionKind::Permission)
            return false;
        // Without such a stored request, the notification's own message becomes the permission
        // question.
        e.state = AgentState::NeedsInput;
        e.question_kind = QuestionKind::Permission;
        e.question = text_of(input, "message");
        return true;
    }
    // Each of these three types is an input request without choices, asked with the notification's
    // message.
    if (type == "elicitation_dialog" || type == "elicitation_url_dialog" || type == "agent_needs_input") {
        e.state = AgentState::NeedsInput;
        e.question_kind = QuestionKind::Other;
        e.question = text_of(input, "message");
        return true;
    }
    // Any other or missing type gives no event.
    return false;
}

}  // namespace

std::optional<model::HookEvent> claude_event(const Value& input, const std::vector<std::uint32_t>& ancestors,
                                             std::uint64_t at, const StoredEvent& stored) {
    model::HookEvent e;
    e.source = "claude";
    e.session_id = text_of(input, "session_id");
    e.cwd = text_of(input, "cwd");
    e.transcript_path = text_of(input, "transcript_path");
    e.ancestors = ancestors;
    e.at = at;

    // A missing event name falls through to the Working branch.
    const auto name = text_member(input, "hook_event_name");
    if (name == "PermissionRequest") {
        permission_request(input, e);
        // Plan, choice and permission questions get a prompt id, made from the session, tool name,
        // tool input and time. The fallback question gets none.
        if (e.question_kind != QuestionKind::Other)
            e.prompt_id =
                prompt_id(e.session_id, member(input, "tool_name"), member(input, "tool_input"), at);
    } else if (name == "Notification") {
        if (!notification(input, stored, e)) return std::nullopt;
    } else if (name == "Stop") {
        e.state = AgentState::Waiting;
        // A Stop without a text last message leaves the message unset.
        if (const auto last = text_member(input, "last_assistant_message"))
            e.message = model::clip_chars(*last, kLastMessageChars);
    } else {
        e.state = AgentState::Working;
    }
    return e;
}

}  // namespace hooks
