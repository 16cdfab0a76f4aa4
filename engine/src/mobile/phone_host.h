// The phone host's state: one session per phone that reaches this computer
// through the relay, the pending replies of messages typed for phones, and
// the memory of finished replies. Everything here runs on the phone host
// thread; the relay connection, the loop and the delivery worker are given
// to it as plain seams (phone_host_seams.h, HostDeps). What it does lives in
// phone_sessions.h, request_stream.h and pending_replies.h.
//
// A session goes handshake -> active (a registered phone) or pairing (a phone
// of a pair intent). It is closed with 4401 when it fails, 4400 when idle.
// Log lines: "pyrvane phone: <error>" before a session exists, and
// "pyrvane phone session <bind>: <error>" for a session that failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "computer/delivery_ticket.h"
#include "mobile/delivery_outcome.h"
#include "mobile/frames.h"
#include "mobile/host_identity.h"
#include "mobile/noise.h"
#include "mobile/phone_host_seams.h"
#include "mobile/registry_row.h"
#include "model/agent.h"

namespace mobile::host {

inline constexpr std::uint16_t kCloseIdle = 4400;
inline constexpr std::uint16_t kCloseRefused = 4401;
inline constexpr std::uint16_t kCloseRevoked = 4403;
inline constexpr auto kIdleAfter = std::chrono::seconds(60);
inline constexpr std::size_t kMaxPendingReplies = 16;
inline constexpr std::size_t kMaxWaiters = 8;
inline constexpr std::size_t kMaxRememberedReplies = 256;
inline constexpr auto kTypingLimit = std::chrono::seconds(20);
inline constexpr auto kWaitGrace = std::chrono::milliseconds(500);
inline constexpr auto kWaitExtension = std::chrono::seconds(15);

// What the host is given from outside; every function may be left empty
// where a default is named.
struct HostDeps {
    RelaySink* sink = nullptr;                              // none: the relay is not connected
    std::function<void(const pv::Error&)> lost_connection;  // a write to the relay failed
    DeliveryRoad* road = nullptr;                           // none: the job is dropped (worker gone)
    RegistryLookupFn registry;                              // required for new sessions
    std::function<std::vector<model::Agent>()> agents;      // a copy of the agent list; none: empty
    std::function<Clock::time_point()> now;                 // default: steady_clock
    std::function<std::uint64_t()> wall_ms;                 // default: the Unix clock in ms
    std::function<std::uint64_t()> access_epoch;            // default: 0
    std::optional<std::filesystem::path> phone_dir;  // devices.json's folder; none: the support folder's
    std::function<void(std::string_view line)> log;  // default: standard error
    // A pair-intent phone finished its handshake: true when a pairing waits
    // for it (and now shows `code`). None: no pairing runs.
    std::function<bool(std::string_view bind, const api::RegistryEntry& entry, std::string_view code)>
        offer_pairing;
    std::function<void(std::string_view bind)> finalize_pairing;  // a kind-9 message of a pairing phone
};

enum class Stage { handshake, pairing, active };

struct PhoneSession {
    std::string bind;
    api::RegistryEntry entry;
    std::uint64_t session = 0;
    Stage stage = Stage::handshake;
    std::variant<std::monostate, noise::HandshakeState, noise::TransportState> noise;
    frames::Reassembler reassembler;
    Clock::time_point last_activity;
    bool subscribed = false;
    std::optional<std::string> credential;
};

struct Waiter {
    pv::json::Sorted request_id;
    std::uint64_t session = 0;
    std::uint32_t message_id = 0;
};

struct PendingReply {
    std::shared_ptr<OutcomeChannel> channel;  // null: the job never reached a worker
    std::shared_ptr<computer::DeliveryTicket> ticket;
    Clock::time_point wait_deadline;
    bool extended = false;
    std::string bind;
    std::vector<Waiter> waiters;     // 1 to 8, in arrival order
    std::optional<std::string> key;  // the composite idempotency key
    pv::json::Value request;
};

struct RememberedReply {
    std::string key;
    std::string fingerprint;
    std::uint16_t status = 0;
    pv::json::Sorted body;
};

struct PhoneHost {
    HostDeps deps;
    HostIdentity identity;
    std::string instance_id;
    std::string process_start;
    std::map<std::string, PhoneSession, std::less<>> sessions;
    std::uint64_t cursor = 0;                // the host cursor of events
    std::vector<PendingReply> pending;       // in creation order
    std::deque<RememberedReply> remembered;  // oldest first

    Clock::time_point now() const;
    std::uint64_t wall_ms() const;
    void log(std::string_view line) const;
};
}  // namespace mobile::host
