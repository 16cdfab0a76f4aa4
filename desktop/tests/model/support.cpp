#include "model/support.h"

#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"

namespace model_test {

namespace {

using J = pv::json::Ordered;

template <class T>
J opt(const std::optional<T>& v) {
    if (!v) return "<none>";
    return J(*v);
}

J opt_text(const std::optional<std::string>& v) { return v ? J(*v) : J("<none>"); }

J option_json(const model::ChoiceOption& o) {
    return J{{"label", o.label}, {"description", opt_text(o.description)}};
}

J question_json(const model::ChoiceQuestion& q) {
    J options = J::array();
    for (const auto& o : q.options) options.push_back(option_json(o));
    return J{{"question", q.question},
             {"header", opt_text(q.header)},
             {"multiSelect", q.multi_select},
             {"options", options}};
}

J choices_json(const model::Choices& c) {
    J questions = J::array();
    for (const auto& q : c.questions) questions.push_back(question_json(q));
    return J{{"questions", questions}, {"always", opt_text(c.always)}};
}

}  // namespace

std::string dump(const model::ChoiceOption& o) { return pv::json::compact(option_json(o)); }
std::string dump(const model::ChoiceQuestion& q) { return pv::json::compact(question_json(q)); }
std::string dump(const model::Choices& c) { return pv::json::compact(choices_json(c)); }

std::string dump(const model::Agent& a) {
    J j;
    j["id"] = a.id;
    j["kind"] = a.kind;
    j["handle"] = a.handle;
    j["pid"] = a.pid;
    j["tty"] = opt_text(a.tty);
    j["cwd"] = opt_text(a.cwd);
    j["project"] = opt_text(a.project);
    j["title"] = opt_text(a.title);
    j["sessionId"] = opt_text(a.session_id);
    j["state"] = std::string(model::word(a.state));
    j["stateSince"] = opt(a.state_since);
    j["lastMessage"] = opt_text(a.last_message);
    j["question"] = opt_text(a.question);
    j["questionKind"] = opt_text(a.question_kind);
    j["questionDetail"] = opt_text(a.question_detail);
    j["promptId"] = opt_text(a.prompt_id);
    j["choices"] = a.choices ? choices_json(*a.choices) : J("<none>");
    j["busId"] = opt_text(a.bus_id);
    j["sessionMatch"] = opt_text(a.session_match);
    j["source"] = opt_text(a.source);
    j["live"] = opt(a.live);
    j["host"] = a.host ? J{{"app", a.host->app}, {"pid", a.host->pid}, {"bundlePath", a.host->bundle_path}}
                       : J("<none>");
    // Inside tmux only socket is optional.
    j["tmux"] =
        a.tmux
            ? J{{"socket", opt_text(a.tmux->socket)}, {"target", a.tmux->target}, {"paneId", a.tmux->pane_id}}
            : J("<none>");
    j["canReply"] = a.can_reply;
    j["route"] = a.route ? J{{"via", a.route->via}, {"session", opt_text(a.route->session)}} : J("<none>");
    j["stateSource"] = a.state_source;
    return pv::json::compact(j);
}

// Example: the pattern "invalid type: *, expected u32" splits into "invalid type: " and ",
// expected u32". The message must begin with the first part and end with the second, with anything
// between them.
bool error_matches(const std::string& message, const std::string& pattern) {
    // The parts between stars must appear in order; the first is anchored at
    // the start and the last at the end.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        // For the last part star is npos, and npos minus from still makes substr take the rest of
        // the pattern.
        auto star = pattern.find('*', from);
        parts.push_back(pattern.substr(from, star - from));
        if (star == std::string::npos) break;
        from = star + 1;
    }
    // With no star, the message must equal the pattern exactly.
    if (parts.size() == 1) return message == pattern;
    if (!message.starts_with(parts.front()) || !message.ends_with(parts.back())) return false;
    // at and end bound the stretch left between the anchored ends. If at passes end, the two ends
    // overlap, as with "ab*bc" against "abc" (at 2, end 1).
    std::size_t at = parts.front().size();
    std::size_t end = message.size() - parts.back().size();
    if (at > end) return false;
    // Middle parts are matched left to right, each after the one before and wholly before the last
    // part. For example, "a*b*c" against "axbyc" finds "b" at 2, within end 4, and leaves at 3.
    // Adjacent stars give an empty part, which matches wherever at stands.
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        auto found = message.find(parts[i], at);
        if (found == std::string::npos || found + parts[i].size() > end) return false;
        at = found + parts[i].size();
    }
    return true;
}

}  // namespace model_test

// ---------------------------------------------------------------------------
// Records II: cards, status, models, chat, routine form

namespace model_test {

namespace {

using J = pv::json::Ordered;

J text_or_none(const std::optional<std::string>& v) { return v ? J(*v) : J("<none>"); }

template <class T>
J value_or_none(const std::optional<T>& v) {
    return v ? J(*v) : J("<none>");
}

J texts_or_none(const std::optional<std::vector<std::string>>& v) {
    if (!v) return "<none>";
    J out = J::array();
    for (const auto& t : *v) out.push_back(t);
    return out;
}

J step_json(const model::Step& s) { return J{{"id", s.id}, {"title", s.title}, {"done", s.done}}; }
J file_json(const model::CardFile& f) { return J{{"path", f.path}, {"name", f.name}, {"folder", f.folder}}; }
// Each of the three answer fields can be absent on its own.
J answer_json(const model::CardAnswer& a) {
    return J{
        {"choice", text_or_none(a.choice)}, {"text", text_or_none(a.text)}, {"done", value_or_none(a.done)}};
}

J card_json(const model::Card& c) {
    J j;
    j["id"] = c.id;
    j["kind"] = c.kind;
    j["state"] = c.state;
    j["revision"] = c.revision;
    j["createdAt"] = c.created_at;
    j["resolvedAt"] = value_or_none(c.resolved_at);
    j["answer"] = c.answer ? answer_json(*c.answer) : J("<none>");
    j["question"] = text_or_none(c.question);
    j["details"] = text_or_none(c.details);
    j["options"] = texts_or_none(c.options);
    j["reason"] = text_or_none(c.reason);
    j["step"] = text_or_none(c.step);
    j["why"] = text_or_none(c.why);
    j["instructions"] = texts_or_none(c.instructions);
    j["url"] = text_or_none(c.url);
    j["guide"] = c.guide;
    // The routine is compacted to text first and stored as a JSON string, so the card dump holds
    // it as one escaped string rather than a nested object.
    j["routine"] = c.routine ? J(pv::json::compact(pv::json::to_ordered(*c.routine))) : J("<none>");
    j["summary"] = text_or_none(c.summary);
    j["outcome"] = text_or_none(c.outcome);
    if (c.files) {
        J files = J::array();
        for (const auto& f : *c.files) files.push_back(file_json(f));
        j["files"] = files;
    } else {
        j["files"] = "<none>";
    }
    return j;
}

// Overloads the choice-option builder of the first group by parameter type; here only group is
// optional.
J option_json(const model::ModelOption& o) {
    return J{{"id", o.id}, {"label", o.label}, {"group", text_or_none(o.group)}};
}

// role goes through model::word, so the dump shows its word.
J message_json(const model::ChatMessage& m) {
    return J{{"role", std::string(model::word(m.role))}, {"text", m.text}, {"at", text_or_none(m.at)}};
}

}  // namespace

std::string dump(const model::Step& s) { return pv::json::compact(step_json(s)); }
std::string dump(const model::CardFile& f) { return pv::json::compact(file_json(f)); }
std::string dump(const model::CardAnswer& a) { return pv::json::compact(answer_json(a)); }
std::string dump(const model::Card& c) { return pv::json::compact(card_json(c)); }

// steps and cards are always arrays, empty when the launch has none. Each card uses the same
// builder as a lone card dump.
std::string dump(const model::CardLaunch& l) {
    J j;
    j["id"] = l.id;
    j["kind"] = l.kind;
    j["cwd"] = l.cwd;
    j["title"] = l.title;
    j["agentId"] = text_or_none(l.agent_id);
    j["tools"] = l.tools;
    j["createdAt"] = l.created_at;
    j["endedAt"] = value_or_none(l.ended_at);
    j["status"] = text_or_none(l.status);
    J steps = J::array();
    for (const auto& s : l.steps) steps.push_back(step_json(s));
    j["steps"] = steps;
    J cards = J::array();
    for (const auto& c : l.cards) cards.push_back(card_json(c));
    j["cards"] = cards;
    return pv::json::compact(j);
}

// Key names are the camel-case ones the status tests expect, and agentCount is written as a
// number.
std::string dump(const model::VesmarkLink& l) {
    return pv::json::compact(J{{"status", l.status},
                               {"coreVersion", text_or_none(l.core_version)},
                               {"paired", l.paired},
                               {"pairingCode", text_or_none(l.pairing_code)},
                               {"message", text_or_none(l.message)},
                               {"agentCount", l.agent_count}});
}

// The harness state is written through model::word, so a state read from the map form dumps as its
// plain word, as harness-1.3 shows.
std::string dump(const model::HarnessStatus& h) {
    return pv::json::compact(J{{"status", std::string(model::word(h.status))},
                               {"source", text_or_none(h.source)},
                               {"version", text_or_none(h.version)},
                               {"message", text_or_none(h.message)}});
}

std::string dump(const model::ComputerStatus& c) {
    return pv::json::compact(
        J{{"status", c.status}, {"message", text_or_none(c.message)}, {"version", text_or_none(c.version)}});
}

std::string dump(const model::ModelOption& o) { return pv::json::compact(option_json(o)); }

std::string dump(const model::ModelList& l) {
    J models = J::array();
    for (const auto& o : l.models) models.push_back(option_json(o));
    return pv::json::compact(
        J{{"choosable", l.choosable}, {"models", models}, {"error", text_or_none(l.error)}});
}

std::string dump(const model::ChatMessage& m) { return pv::json::compact(message_json(m)); }

std::string dump(const model::Chat& c) {
    J messages = J::array();
    for (const auto& m : c.messages) messages.push_back(message_json(m));
    return pv::json::compact(J{{"agent_id", c.agent_id},
                               {"messages", messages},
                               {"supported", c.supported},
                               {"loading", c.loading}});
}

// The editor's state is grouped under one "editor" key after the scheduling fields.
std::string dump(const model::Form& f) {
    J j;
    j["name"] = f.name;
    j["prompt"] = f.prompt;
    j["cwd"] = f.cwd;
    j["kind"] = f.kind;
    j["model"] = text_or_none(f.model);
    j["timezone"] = f.timezone;
    j["cadence"] = f.cadence;
    j["hour"] = f.hour;
    j["minute"] = f.minute;
    j["weekday"] = f.weekday;
    j["preferences"] = f.preferences;
    j["editor"] = J{{"routine_id", text_or_none(f.routine_id)},
                    {"routine_revision", value_or_none(f.routine_revision)},
                    {"operation_id", text_or_none(f.operation_id)},
                    {"models_kind", text_or_none(f.models_kind)},
                    {"model_searching", f.model_searching},
                    {"model_filter", f.model_filter},
                    {"open", f.open}};
    return pv::json::compact(j);
}

}  // namespace model_test

// ---------------------------------------------------------------------------
// Records III: settings, preferences, Ask

namespace model_test {

namespace {

using J = pv::json::Ordered;

J or_null(const std::optional<std::string>& v) { return v ? J(*v) : J(nullptr); }

// pid is optional too and also falls back to null.
J context_json(const model::AppContext& c) {
    return J{{"name", c.name},
             {"id", c.id},
             {"is_terminal", c.is_terminal},
             {"window", or_null(c.window)},
             {"document", or_null(c.document)},
             {"url", or_null(c.url)},
             {"selected_text", or_null(c.selected_text)},
             {"pid", c.pid ? J(*c.pid) : J(nullptr)},
             {"icon", or_null(c.icon)}};
}

}  // namespace

// Keys follow the order in which settings-1.8 reads array positions, so the default dump doubles
// as a map of those positions.
std::string dump(const model::Settings& s) {
    return pv::json::compact(J{{"notifications", s.notifications},
                               {"notify_finished", s.notify_finished},
                               {"check_updates", s.check_updates},
                               {"welcome_seen", s.welcome_seen},
                               {"terminal", s.terminal},
                               {"toolkit", s.toolkit},
                               {"bus", s.bus},
                               {"whisper", s.whisper},
                               {"whisper_model", s.whisper_model},
                               {"speech_language", s.speech_language}});
}

// Dumps through to_value, so two Prefs compare equal exactly when their written forms match,
// including the sorted keys and the f32 pill_top.
std::string dump(const model::Prefs& p) { return pv::json::compact(p.to_value()); }

// Sets unseen_logged on top of to_json's output, so the dump carries that field whatever to_json
// writes.
std::string dump(const model::TaskLink& l) {
    J j = l.to_json();
    j["unseen_logged"] = l.unseen_logged;
    return pv::json::compact(j);
}

std::string dump(const model::AssistantTurn& t) { return pv::json::compact(t.to_json()); }
std::string dump(const model::Conversation& c) { return pv::json::compact(c.to_json()); }

// fix is optional and is written as its word, or as null when absent.
std::string dump(const model::AskTurn& t) {
    return pv::json::compact(J{{"question", t.question},
                               {"answer", t.answer},
                               {"failed", t.failed},
                               {"note", or_null(t.note)},
                               {"fix", t.fix ? J(std::string(model::word(*t.fix))) : J(nullptr)},
                               {"via", or_null(t.via)}});
}

std::string dump(const model::AppContext& c) { return pv::json::compact(context_json(c)); }

// context reuses the AppContext builder, so a pending task's context dumps the same way a lone
// AppContext would.
std::string dump(const model::PendingTask& t) {
    return pv::json::compact(J{{"id", t.id},
                               {"turn", t.turn},
                               {"prompt", t.prompt},
                               {"kind", t.kind},
                               {"folder", t.folder},
                               {"screenshot", or_null(t.screenshot)},
                               {"context", t.context ? context_json(*t.context) : J(nullptr)},
                               {"images", t.images}});
}

}  // namespace model_test
