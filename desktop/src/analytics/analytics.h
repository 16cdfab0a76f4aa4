// Anonymous usage counts: named events with a few properties, queued in
// memory (at most 200) and posted in batches to the analytics service's
// "/batch/" path by a short-lived sender thread. The state (analytics.json)
// says whether analytics is on, the install id, the identified user and the
// day of the last daily-active event.
//
// The service is PYRVANE_ANALYTICS_URL with the project key
// PYRVANE_ANALYTICS_KEY; no key is built in. While either is unset (or the
// address is not https, or http to loopback) no sender ever starts; the
// file, the queue and its deadlines work as ever.
//
// Threads: every operation may be called from any thread; one lock guards
// the state, the queue, the deadline and the in-flight mark, and is never
// held during the network post. At most one sender thread runs at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/saved.h"
#include "common/json/value.h"

namespace analytics {

using Wall = std::chrono::system_clock::time_point;
using Instant = std::chrono::steady_clock::time_point;

struct Config {
    std::filesystem::path file;    // analytics.json
    std::string batch_url;         // the service's "/batch/" address; empty: never sent
    std::string key;               // the project key; empty: never sent
    std::function<Wall()> wall;    // capture times and the UTC day
    std::function<Instant()> now;  // the send deadlines
};

// The process's configuration: analytics.json in the local product folder,
// the service and key from the environment, the system's clocks.
Config config_from_environment();

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds (the epoch for earlier times).
std::string now_text(Wall at);

// Pairs of (agent kind, number of its sessions).
using KindCounts = std::vector<std::pair<std::string, std::uint64_t>>;

// Made with std::make_shared: a sender thread keeps it alive while it posts.
class Analytics : public std::enable_shared_from_this<Analytics> {
public:
    explicit Analytics(Config config);

    // Queues the event (properties: an object, anything else counts as {})
    // with the standard properties; dropped while analytics is off.
    void capture(std::string_view event, pv::json::Value properties);
    bool is_enabled();
    // Turning it off drops every queued event.
    void set_enabled(bool on);
    // Identifies the account (its access token's `sub`), once per user.
    void identify(std::string_view access_token, std::string_view email);
    void forget_user();
    // The daily-active event, once per UTC date.
    void daily_active(const KindCounts& kinds);
    // Starts the sender thread when a batch is due (called every frame).
    void start_sender();
    // The sender's last step: success drops the events sent, failure
    // waits 300 s.
    void finish_batch(bool succeeded, std::size_t count);

    // What the state holds now (for the settings and the tests).
    Saved saved();
    std::vector<pv::json::Value> queued();
    std::optional<Instant> deadline();
    bool in_flight();

private:
    // Under the lock: true when the state was loaded by this call.
    bool load_locked();
    void save_locked();
    void capture_locked(std::string_view event, pv::json::Value properties);

    Config config_;
    std::mutex mutex_;
    std::optional<Saved> state_;
    std::vector<pv::json::Value> queue_;
    std::optional<Instant> deadline_;
    bool in_flight_ = false;
};

// The process's analytics, made on first use from config_from_environment().
Analytics& process_analytics();
std::shared_ptr<Analytics> process_analytics_shared();

// The process-wide operations.
void capture(std::string_view event, pv::json::Value properties);
bool is_enabled();
void set_enabled(bool on);
void identify(std::string_view access_token, std::string_view email);
void forget_user();
void daily_active(const KindCounts& kinds);
void start_sender();

}  // namespace analytics
