// The engine's messages to the UI thread, and the parts of the engine handle
// that its reader threads share with the rest of the desktop: the handshake
// flag, the set-aside table of frequent state events and the notification
// state of agent sessions.
//
// Threads: a channel has one sending thread (an engine's reader) and one
// receiving thread (the UI); the shared parts are locked as each says.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"

namespace os {

// One message from the engine: an event (one JSON value) or an error.
using EngineMessage = std::variant<pv::json::Value, pv::Error>;

// An unbounded channel: the reader never waits for the UI.
class EngineChannel {
public:
    // Queues the message; false when the receiving end is gone.
    bool send(EngineMessage message);
    // The next message, if one is waiting.
    std::optional<EngineMessage> try_receive();
    // The next message, waiting up to `limit` for one.
    std::optional<EngineMessage> receive_for(std::chrono::milliseconds limit);
    // The receiving end is gone: every later send fails.
    void close_receiver();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<EngineMessage> queue_;
    bool receiver_gone_ = false;
};

// Whether the engine that runs now has greeted us with protocol 3. Each
// engine process has an id; a reader changes the flag only for its own
// engine, so the late end of an old engine's output cannot clear what a newer
// engine's hello set. Atomic; no lock.
class Handshake {
public:
    // A new engine process starts (before its reader): the flag is false.
    void begin(std::uint64_t engine);
    // Its hello arrived: the flag is whether protocol 3 was offered.
    void hello(std::uint64_t engine, bool protocol_ok);
    // Its output ended: the flag is false, if it was its own.
    void ended(std::uint64_t engine);
    bool ready() const;

private:
    std::atomic<std::uint64_t> current_{0};
    std::atomic<std::uint64_t> greeted_{0};
};

// Where agent notifications go (the tray). Tests replace it with a recorder.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void notify(const std::string& id, const std::string& title, const std::string& body) = 0;
};

struct AgentSummary {
    std::shared_ptr<NotificationSink> sink;
    bool notifications = true;
    bool notify_finished = false;
    std::map<std::string, std::pair<std::string, std::string>> last;  // id -> (state, signature)
    std::set<std::string> notified;
};

struct SummarySlot {
    std::mutex mu;
    std::optional<AgentSummary> summary;
};

// The newest event of each set-aside type.
struct LatestTable {
    std::mutex mu;
    std::map<std::string, pv::json::Value> events;
};

// True for the event types the reader sets aside.
bool is_set_aside_type(std::string_view type);

// Updates the summary from one snapshot and sends the notifications it finds.
void publish_agent_summary(AgentSummary& summary, const pv::json::Value& snapshot);

// Installs a fresh summary; a snapshot already set aside seeds it (and
// notifies nothing).
void init_agent_summary(SummarySlot& slot, LatestTable& latest, std::shared_ptr<NotificationSink> sink,
                        bool notifications, bool notify_finished);

void set_notify_flags(SummarySlot& slot, bool notifications, bool notify_finished);

// Every set-aside event, taken out of the table.
std::vector<pv::json::Value> take_pending_events(LatestTable& latest);

}  // namespace os
