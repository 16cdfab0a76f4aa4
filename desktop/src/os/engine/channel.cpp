/*
 * Implements the locked queue from an engine reader to the UI, the per-engine handshake flag, and
 * the agent summary that turns successive snapshots into notifications. A reader sends messages
 * and sets aside frequent events in a LatestTable. The UI receives messages, takes the pending
 * events, and installs or retunes the summary under the slot's lock. publish_agent_summary
 * compares each snapshot with the last one through a per-agent signature, and notifies a changed
 * signature once until the remembered set is emptied.
 */
#include "os/engine/channel.h"

#include "common/json/writer.h"

namespace os {
namespace {

// The bound on remembered signatures. Past it, the set is emptied and starts over.
constexpr std::size_t kNotifiedLimit = 4096;
constexpr std::size_t kBodyChars = 240;

std::string string_field(const pv::json::Value& v, std::string_view key) {
    const auto* f = v.find(key);
    return f != nullptr && f->is_string() ? f->as_string() : std::string();
}

std::string compact_field(const pv::json::Value& v, std::string_view key) {
    const auto* f = v.find(key);
    // A missing key renders as null, so the signature always has four parts. Present values are
    // sorted before compacting, so key order cannot change the signature.
    return f == nullptr ? std::string("null") : pv::json::compact(pv::json::to_sorted(*f));
}

std::string_view state_label(std::string_view state) {
    if (state == "working") return "Working";
    if (state == "waiting") return "Your turn";
    if (state == "idle") return "Idle";
    if (state == "needs_input") return "Needs you";
    // Any other state is labelled Running.
    return "Running";
}

// The first `limit` Unicode scalar values of valid UTF-8, with "…" after a cut.
std::string cut_text(const std::string& text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are skipped, so the cut falls only at the start of a
        // character. For example, limit 2 turns "abc" into "ab" plus the ellipsis, while "ab"
        // comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == limit) return text.substr(0, i) + "\xE2\x80\xA6";
        ++chars;
    }
    return text;
}

// A non-empty question takes precedence over lastMessage, and either one is cut to kBodyChars
// characters.
std::string body_of(const pv::json::Value& agent) {
    const auto* q = agent.find("question");
    if (q != nullptr && q->is_string() && !q->as_string().empty())
        return cut_text(q->as_string(), kBodyChars);
    return cut_text(string_field(agent, "lastMessage"), kBodyChars);
}

}  // namespace

bool EngineChannel::send(EngineMessage message) {
    {
        std::lock_guard lock(mu_);
        if (receiver_gone_) return false;
        queue_.push_back(std::move(message));
    }
    // The lock is released before notifying, so the woken receiver does not block on it.
    cv_.notify_one();
    return true;
}

std::optional<EngineMessage> EngineChannel::try_receive() {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return std::nullopt;
    EngineMessage m = std::move(queue_.front());
    queue_.pop_front();
    return m;
}

std::optional<EngineMessage> EngineChannel::receive_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // The predicate guards against spurious wakeups. On timeout with an empty queue, none is
    // returned.
    if (!cv_.wait_for(lock, limit, [&] { return !queue_.empty(); })) return std::nullopt;
    EngineMessage m = std::move(queue_.front());
    queue_.pop_front();
    return m;
}

void EngineChannel::close_receiver() {
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    // Queued messages are dropped because no one is left to read them.
    queue_.clear();
}

void Handshake::begin(std::uint64_t engine) {
    // 0 means not greeted, so ready() stays false until a hello from this id.
    greeted_.store(0);
    current_.store(engine);
}

void Handshake::hello(std::uint64_t engine, bool protocol_ok) {
    if (protocol_ok) {
        greeted_.store(engine);
    } else {
        std::uint64_t mine = engine;
        // The compare-exchange clears the flag only if this engine set it. A bad hello from an
        // older engine leaves a newer engine's greeting in place.
        greeted_.compare_exchange_strong(mine, 0);
    }
}

void Handshake::ended(std::uint64_t engine) {
    std::uint64_t mine = engine;
    greeted_.compare_exchange_strong(mine, 0);
}

bool Handshake::ready() const {
    std::uint64_t g = greeted_.load();
    // Ready only when the greeting came from the engine started last. For example, greeted 3 with
    // current 4 is not ready.
    return g != 0 && g == current_.load();
}

bool is_set_aside_type(std::string_view type) {
    return type == "phone" || type == "vesmark" || type == "snapshot" || type == "installed";
}

void publish_agent_summary(AgentSummary& summary, const pv::json::Value& snapshot) {
    const auto* agents = snapshot.find("agents");
    if (agents == nullptr || !agents->is_array()) return;
    // Rebuilt from scratch on each snapshot, so agents missing from it are forgotten.
    std::map<std::string, std::pair<std::string, std::string>> table;
    std::vector<const pv::json::Value*> to_notify;
    for (const auto& agent : agents->items()) {
        std::string id = string_field(agent, "id");
        std::string state = string_field(agent, "state");
        std::string signature = id + ":" + state + ":" + compact_field(agent, "promptId") + ":" +
                                compact_field(agent, "stateSince");
        table[id] = {state, signature};
        // While last is empty (first snapshot, or a previous one with no agents), states are
        // recorded and nothing is notified.
        if (summary.last.empty()) continue;
        auto before = summary.last.find(id);
        // New agents and unchanged signatures are skipped.
        if (before == summary.last.end() || before->second.second == signature) continue;
        const std::string& old_state = before->second.first;
        // needs_input always qualifies. waiting qualifies only with notify_finished and a previous
        // working or waiting state, so waiting to waiting with a new promptId notifies.
        bool candidate = state == "needs_input" || (summary.notify_finished && state == "waiting" &&
                                                    (old_state == "working" || old_state == "waiting"));
        if (!candidate) continue;
        // insert returns false for a signature notified before, so each signature notifies once.
        if (summary.notified.insert(signature).second) to_notify.push_back(&agent);
    }
    summary.last = std::move(table);
    // Checked after the loop, so this snapshot's candidates still notify below.
    if (summary.notified.size() > kNotifiedLimit) summary.notified.clear();
    // The summary is updated even when notifications are off, so turning them on does not replay
    // older changes.
    if (!summary.notifications || !summary.sink) return;
    for (const auto* agent : to_notify) {
        std::string title = string_field(*agent, "handle") + " \xC2\xB7 " +
                            std::string(state_label(string_field(*agent, "state")));
        summary.sink->notify(string_field(*agent, "id"), title, body_of(*agent));
    }
}

void init_agent_summary(SummarySlot& slot, LatestTable& latest, std::shared_ptr<NotificationSink> sink,
                        bool notifications, bool notify_finished) {
    std::lock_guard slot_lock(slot.mu);
    // Starts with an empty last, so seeding from a set-aside snapshot notifies nothing.
    AgentSummary summary{std::move(sink), notifications, notify_finished, {}, {}};
    {
        // The lock order is the slot, then latest.
        std::lock_guard latest_lock(latest.mu);
        auto it = latest.events.find("snapshot");
        if (it != latest.events.end()) publish_agent_summary(summary, it->second);
    }
    slot.summary = std::move(summary);
}

void set_notify_flags(SummarySlot& slot, bool notifications, bool notify_finished) {
    std::lock_guard lock(slot.mu);
    // Does nothing until init_agent_summary has installed a summary.
    if (!slot.summary) return;
    slot.summary->notifications = notifications;
    slot.summary->notify_finished = notify_finished;
}

std::vector<pv::json::Value> take_pending_events(LatestTable& latest) {
    std::lock_guard lock(latest.mu);
    std::vector<pv::json::Value> out;
    // Moves every event out and leaves the table empty.
    for (auto& [type, event] : latest.events) out.push_back(std::move(event));
    latest.events.clear();
    return out;
}

}  // namespace os
