/*
 * Writes a TaskLink to JSON and judges what became of it against the watched agents; reading goes
 * through the static field table. to_json always writes all sixteen keys, with null for an absent
 * optional. status_text asks find_agent for the link's agent, which tries agent_id first and falls
 * back to session only when there is no agent_id.
 */
#include "model/ask/task_link.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<TaskLink>& TaskLink::json_table() {
    // Built once on the first call and shared by every read. unseen_logged has no entry, so a link
    // read back always keeps its default false.
    static const Table<TaskLink> t{"struct TaskLink",
                                   {
                                       field<&TaskLink::kind>("kind", Need::defaulted),
                                       field<&TaskLink::folder>("folder", Need::defaulted),
                                       field<&TaskLink::prompt>("prompt", Need::defaulted),
                                       field<&TaskLink::session>("session", Need::optional),
                                       field<&TaskLink::agent_id>("agent_id", Need::optional),
                                       field<&TaskLink::error>("error", Need::optional),
                                       field<&TaskLink::in_terminal>("in_terminal", Need::defaulted),
                                       field<&TaskLink::sign_in>("sign_in", Need::defaulted),
                                       field<&TaskLink::images>("images", Need::defaulted),
                                       field<&TaskLink::transcript>("transcript", Need::defaulted),
                                       field<&TaskLink::sent>("sent", Need::defaulted),
                                       field<&TaskLink::delivery>("delivery", Need::optional),
                                       field<&TaskLink::send_key>("send_key", Need::optional),
                                       field<&TaskLink::sent_at>("sent_at", Need::optional),
                                       field<&TaskLink::started_at>("started_at", Need::optional),
                                       field<&TaskLink::seen_at>("seen_at", Need::optional),
                                   }};
    return t;
}

namespace {

// Turns an absent optional into JSON null rather than leaving the key out, so to_json writes every
// key every time.
pv::json::Ordered text_or_null(const std::optional<std::string>& v) {
    return v ? pv::json::Ordered(*v) : pv::json::Ordered(nullptr);
}

}  // namespace

pv::json::Ordered TaskLink::to_json() const {
    using J = pv::json::Ordered;
    // The transcript is built first, one ChatMessage::to_json per message, and then moved into the
    // object.
    J messages = J::array();
    for (const auto& m : transcript) messages.push_back(m.to_json());
    // Keys are set in the same order as json_table. unseen_logged is never written.
    J j = J::object();
    j["kind"] = kind;
    j["folder"] = folder;
    j["prompt"] = prompt;
    j["session"] = text_or_null(session);
    j["agent_id"] = text_or_null(agent_id);
    j["error"] = text_or_null(error);
    j["in_terminal"] = in_terminal;
    j["sign_in"] = sign_in;
    j["images"] = images;
    j["transcript"] = std::move(messages);
    j["sent"] = sent;
    j["delivery"] = text_or_null(delivery);
    j["send_key"] = text_or_null(send_key);
    j["sent_at"] = text_or_null(sent_at);
    j["started_at"] = text_or_null(started_at);
    j["seen_at"] = text_or_null(seen_at);
    return j;
}

const Agent* TaskLink::find_agent(std::span<const Agent> agents) const {
    // With an agent_id set, the session is never tried: if that agent has left the snapshot, the
    // result is null even when another agent matches the session.
    if (agent_id) return agent_by_id(agents, *agent_id);
    if (session) {
        // The first match in snapshot order wins.
        for (const auto& a : agents)
            if (a.matches_session(*session)) return &a;
    }
    return nullptr;
}

std::string TaskLink::status_text(std::span<const Agent> agents) const {
    const Agent* agent = find_agent(agents);
    // An error outranks everything, even an agent that was found.
    if (error) return "couldn't start it: " + *error;
    if (sign_in) {
        // A sign-in link shows "agent Working" only once its agent is found and Working. In every
        // other state it keeps asking for sign-in.
        if (agent == nullptr || agent->state != AgentState::Working)
            return "needs sign-in in a terminal window";
    } else if (agent == nullptr) {
        if (in_terminal) return "running in a terminal window";
        // For example, a link with agent_id "a1" whose agent is gone shows "closed". One with
        // neither agent_id nor transcript is still getting started.
        if (!agent_id && transcript.empty()) return "Getting started (no agent seen yet)";
        return "closed";
    }
    // Reached only with a non-null agent: both branches above return whenever agent is null.
    return "agent " + std::string(variant_name(agent->state));
}

}  // namespace model
