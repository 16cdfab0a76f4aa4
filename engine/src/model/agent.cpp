/*
 * Writes an Agent as JSON in two shapes from one template. build<J> fills every key in a fixed
 * order, and Forms<J> chooses serialize() or to_value() for nested records. The list printer wraps
 * the ordered forms in one array.
 */
#include "model/agent.h"

#include <algorithm>

namespace model {

using pv::json::Ordered;
using pv::json::Sorted;

namespace {

template <class J>
struct Forms;
template <>
struct Forms<Ordered> {
    template <class R>
    static Ordered of(const R& r) {
        return r.serialize();
    }
};
template <>
struct Forms<Sorted> {
    template <class R>
    static Sorted of(const R& r) {
        return r.to_value();
    }
};

// An optional member: null when absent.
template <class J, class X>
J or_null(const std::optional<X>& x) {
    if (!x) return nullptr;
    // Strings and numbers go straight into J. Any other type is written as a nested record through
    // Forms, so it needs serialize() and to_value().
    if constexpr (std::is_same_v<X, std::string> || std::is_arithmetic_v<X>) {
        return J(*x);
    } else {
        return Forms<J>::of(*x);
    }
}

template <class J, class E>
J word_or_null(const std::optional<E>& e) {
    // An enumeration is written as its word, and an absent one as null.
    return e ? J(std::string(word(*e))) : J(nullptr);
}

template <class J>
J build(const Agent& a) {
    J j = J::object();
    j["id"] = a.id;
    j["kind"] = std::string(word(a.kind));
    j["handle"] = a.handle;
    j["pid"] = a.pid;
    j["startTime"] = a.start_time;
    j["tty"] = or_null<J>(a.tty);
    j["cwd"] = or_null<J>(a.cwd);
    j["project"] = or_null<J>(a.project);
    j["title"] = or_null<J>(a.title);
    j["sessionId"] = or_null<J>(a.session_id);
    j["state"] = std::string(word(a.state));
    j["stateSince"] = or_null<J>(a.state_since);
    j["lastMessage"] = or_null<J>(a.last_message);
    j["question"] = or_null<J>(a.question);
    j["questionKind"] = word_or_null<J>(a.question_kind);
    j["questionDetail"] = or_null<J>(a.question_detail);
    j["promptId"] = or_null<J>(a.prompt_id);
    j["choices"] = or_null<J>(a.choices);
    j["busId"] = or_null<J>(a.bus_id);
    j["sessionMatch"] = std::string(word(a.session_match));
    j["source"] = or_null<J>(a.source);
    j["live"] = a.live;
    j["host"] = or_null<J>(a.host);
    j["tmux"] = or_null<J>(a.tmux);
    j["canReply"] = a.can_reply;
    // route is not optional, so it is always written as a nested record, never as null.
    j["route"] = Forms<J>::of(a.route);
    j["stateSource"] = std::string(word(a.state_source));
    return j;
}

}  // namespace

Ordered Agent::serialize() const { return build<Ordered>(*this); }
Sorted Agent::to_value() const { return build<Sorted>(*this); }

std::string Agent::serialize_list_pretty(const std::vector<Agent>& agents) {
    Ordered list = Ordered::array();
    for (const auto& a : agents) list.push_back(a.serialize());
    return pv::json::pretty(list);
}

bool agents_equal(const std::vector<Agent>& a, const std::vector<Agent>& b) {
    // The sizes are checked first because three-iterator std::equal reads as many elements of b as
    // a holds. Elements compare with Agent's defaulted operator==.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace model
