// The phone host's state: one session per phone that reaches this computer
// through the relay, the pending replies of messages typed for phones, and
// the memory of finished replies. Everything here runs on the phone host
// thread; the relay connection, the loop and the delivery worker are given
// to it as plain seams (RelaySink, DeliveryRoad, HostDeps).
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
#include <mutex>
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
#include "mobile/registry_row.h"
#include "mobile/service_answer.h"
#include "model/agent.h"

namespace mobile::host {

using Clock = std::chrono::steady_clock;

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

// Writes one binary WebSocket message to the relay.
class RelaySink {
public:
    virtual ~RelaySink() = default;
    virtual pv::Status write_binary(std::span<const std::uint8_t> message) = 0;
};

// The one-shot answer of one delivery job: at most one outcome, then closed.
// The worker's side calls send() or close() (a job dropped unanswered);
// the phone host polls it without waiting. Safe between two threads.
class OutcomeChannel {
public:
    void send(DeliveryOutcome outcome);
    void close();
    // The outcome once it came; it stays readable.
    std::optional<DeliveryOutcome> peek() const;
    // True once the sending side is gone (after send() too).
    bool closed() const;

private:
    mutable std::mutex mu_;
    std::optional<DeliveryOutcome> outcome_;
    bool closed_ = false;
};

// One message to type into an agent for a phone.
struct PhoneDeliveryJob {
    std::string agent_id;
    std::string text;
    Clock::time_point deadline;                        // typing must start before this
    std::shared_ptr<computer::DeliveryTicket> ticket;  // 0 waiting, 1 cancelled, 2 typing
};

// Hands a job to the engine's delivery worker. An outcome Refused with code
// "internal", or a channel closed without an outcome, means the worker is gone.
class DeliveryRoad {
public:
    virtual ~DeliveryRoad() = default;
    virtual std::shared_ptr<OutcomeChannel> post(PhoneDeliveryJob job) = 0;
};

using RegistryLookupFn =
    std::function<api::CallResult<std::optional<api::RegistryEntry>>(std::string_view bind)>;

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

// --- sessions (phone_sessions.cpp) ---

// Handles one binary message from the relay.
void handle_relay_message(PhoneHost& host, std::span<const std::uint8_t> message);
// Writes one message to the relay; dropped without a sink.
void send_binary(PhoneHost& host, std::span<const std::uint8_t> bytes);
// Cuts, encrypts and sends one message to a phone in the pairing or active
// state; nothing is sent otherwise, or when any part fails.
void send_message(PhoneHost& host, std::string_view bind, std::uint8_t kind,
                  std::span<const std::uint8_t> body, std::uint32_t message_id);
// Cancels the phone's pending replies, removes its session and tells the relay.
void close_session(PhoneHost& host, std::string_view bind, std::uint16_t code);
// Sessions without data for 60 s or more.
std::vector<std::string> idle_sessions(const PhoneHost& host);
// Active sessions that receive events.
std::vector<std::string> subscribed_sessions(const PhoneHost& host);

// --- the request stream (request_stream.cpp) ---

// One whole message of an active session. A failure ends the session.
pv::Status handle_request_frame(PhoneHost& host, std::string_view bind,
                                const std::optional<std::string>& credential, std::uint8_t kind,
                                std::uint32_t message_id, std::span<const std::uint8_t> payload);
void send_event(PhoneHost& host, std::string_view bind, std::string_view topic, std::string_view entity_id,
                const pv::json::Sorted& payload);
void broadcast_event(PhoneHost& host, std::string_view topic, std::string_view entity_id,
                     const pv::json::Sorted& payload);
void remember_reply(std::deque<RememberedReply>& memory, std::string key, const pv::json::Value& request,
                    std::uint16_t status, pv::json::Sorted body);
// Frames a reply with the current time and sends it as kind 3.
void send_reply(PhoneHost& host, std::string_view bind, std::uint32_t message_id, std::uint16_t status,
                const pv::json::Sorted& body);

// --- pending replies (pending_replies.cpp) ---

// Hands a delivery to the worker: the typing limit is 20 s, or less when the
// phone's deadline is nearer. Fills the new reply's channel, ticket and wait.
PendingReply queue_phone_delivery(PhoneHost& host, const DeliverySlot::Delivery& delivery);
PendingReply* find_pending(PhoneHost& host, std::string_view bind, std::string_view key);
bool in_flight(const PhoneHost& host, std::string_view bind, std::uint64_t session, std::uint32_t message_id);
void cancel_by_message(PhoneHost& host, std::string_view bind, std::uint64_t session,
                       std::uint32_t message_id);
void cancel_bind(PhoneHost& host, std::string_view bind);
// Decides the outcomes that are ready and answers their waiters.
void finish_pending(PhoneHost& host);

}  // namespace mobile::host

namespace mobile::api {

// Looks a composite key up, oldest first: nothing, or the reply to send.
struct EnvelopeAnswer {
    std::uint16_t status = 0;
    pv::json::Sorted body;
};
std::optional<EnvelopeAnswer> check_envelope(const std::deque<host::RememberedReply>& memory,
                                             std::string_view key, const pv::json::Value& request);
// SHA-256 of compact(method) "|" compact(payload), as 64 lower-case hex digits.
std::string request_fingerprint(const pv::json::Value& request);

}  // namespace mobile::api
