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
    j["tmux"] =
        a.tmux
            ? J{{"socket", opt_text(a.tmux->socket)}, {"target", a.tmux->target}, {"paneId", a.tmux->pane_id}}
            : J("<none>");
    j["canReply"] = a.can_reply;
    j["route"] = a.route ? J{{"via", a.route->via}, {"session", opt_text(a.route->session)}} : J("<none>");
    j["stateSource"] = a.state_source;
    return pv::json::compact(j);
}

bool error_matches(const std::string& message, const std::string& pattern) {
    // The parts between stars must appear in order; the first is anchored at
    // the start and the last at the end.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        auto star = pattern.find('*', from);
        parts.push_back(pattern.substr(from, star - from));
        if (star == std::string::npos) break;
        from = star + 1;
    }
    if (parts.size() == 1) return message == pattern;
    if (!message.starts_with(parts.front()) || !message.ends_with(parts.back())) return false;
    std::size_t at = parts.front().size();
    std::size_t end = message.size() - parts.back().size();
    if (at > end) return false;
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        auto found = message.find(parts[i], at);
        if (found == std::string::npos || found + parts[i].size() > end) return false;
        at = found + parts[i].size();
    }
    return true;
}

}  // namespace model_test
