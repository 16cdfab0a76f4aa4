// The phone host loop: one long-lived thread of the serving engine that keeps
// this computer reachable for paired phones through the relay. It takes the
// desktop's phone commands, finishes the pending replies, expires a pairing,
// hands push notices to the push sender, connects to the relay (with a back-off
// of 1, 2, 4, 8, 16 and then 30 s after failures), reads one relay message per
// turn (at most 200 ms), tells subscribed phones when the agents changed,
// sends heartbeats and closes idle phone sessions. It reports where it stands
// as the `phone` event, the only event it writes.
//
// The loop ends on `Stop`, and when its command channel is closed (the serve
// loop ended); either way the relay connection is closed and the pending
// replies are cancelled, so no relay connection outlives the engine's loop.
//
// Threads: the loop thread owns HostLoop. The serve loop reaches it only
// through the command channel and the shared agent list.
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
#include <variant>
#include <vector>

#include "common/json/writer.h"
#include "mobile/attention_notices.h"
#include "mobile/phone_host.h"
#include "mobile/relay_link.h"
#include "mobile/service_answer.h"
#include "model/agent.h"
#include "runtime/channel.h"

namespace mobile::host {

inline constexpr auto kReadWait = std::chrono::milliseconds(200);
inline constexpr auto kIdleTurn = std::chrono::milliseconds(250);
inline constexpr auto kHeartbeatEvery = std::chrono::seconds(15);
inline constexpr auto kBackoffLimit = std::chrono::seconds(30);
inline constexpr auto kFinishPairingWithin = std::chrono::seconds(60);
inline constexpr std::uint64_t kPairingGraceMs = 60'000;

inline constexpr std::string_view kPairToConnectText = "Pair a phone to connect.";
inline constexpr std::string_view kSignInToReconnectText =
    "Sign in to Vesmark again to reconnect your phone.";
inline constexpr std::string_view kPairAgainText = "Vesmark closed the connection. Pair the phone again.";
inline constexpr std::string_view kAnotherCopyText = "Another copy of Pyrvane connected with this identity.";
inline constexpr std::string_view kSignInAgainText = "Sign in to Vesmark again.";
inline constexpr std::string_view kPairingExpiredText = "The pairing code expired.";
inline constexpr std::string_view kPairingUnfinishedText = "The phone didn't finish pairing. Try again.";

// One desktop request for the phone host.
struct PhoneCommand {
    struct Token {
        std::string access_token;
    };
    struct Pair {};
    struct CancelPair {};
    struct Decide {
        bool allow = false;
    };
    struct Revoke {
        std::string bind;
    };
    struct Stop {};
    std::variant<Token, Pair, CancelPair, Decide, Revoke, Stop> v;
};

using CommandSender = runtime::Sender<PhoneCommand>;
using CommandReceiver = runtime::Receiver<PhoneCommand>;

// The agent list the serve loop replaces after every scan; the phone host
// copies it under the lock.
class SharedAgents {
public:
    void replace(std::vector<model::Agent> agents);
    std::vector<model::Agent> copy() const;

private:
    mutable std::mutex mu_;
    std::vector<model::Agent> agents_;
};

// A pairing in progress, as the loop's expiry rules see it; its link, code
// and label are shown in the `phone` event.
struct Pairing {
    std::string intent_id;
    std::string qr;
    std::uint64_t expires_at = 0;  // ms since the epoch
    std::optional<std::string> code;
    std::optional<std::string> label;
    std::optional<std::string> waiting_bind;       // the phone whose code is shown
    std::optional<std::string> approved_bind;      // the phone the person allowed
    std::optional<Clock::time_point> approved_at;  // when it was allowed
    std::optional<std::int64_t> state_version;
};

class HostLoop;

// Opens the relay connection: the relay ticket from the account service,
// then the WebSocket. Tests give their own.
using Connector = std::function<api::CallResult<std::unique_ptr<RelayLink>>(HostLoop& loop)>;

// What the loop is given; empty members take the default named.
struct LinkWorld {
    std::function<void(const pv::json::Sorted&)> write_event;          // required
    std::shared_ptr<SharedAgents> agents;                              // none: no agents
    std::shared_ptr<DeliveryRoad> road;                                // none: deliveries are refused
    Connector connect;                                                 // default: connect_to_relay
    std::function<void(std::chrono::milliseconds)> sleep;              // default: sleep the thread
    std::function<void(const PushNotice&, const HostIdentity&)> push;  // default: push::notify
    std::function<Clock::time_point()> now;                            // default: steady_clock
    std::function<std::uint64_t()> wall_ms;                            // default: the Unix clock
    std::function<std::uint64_t()> access_epoch;                       // default: the app-access gate's
    std::optional<std::filesystem::path> phone_dir;  // default: the support folder's phone folder
    std::function<void(std::string_view)> log;       // default: standard error
    // The handler of every command but Stop and Token; default: pairing_command
    // (pairing.h).
    std::function<api::CallResult<bool>(HostLoop&, PhoneCommand&)> pairing;
};

class HostLoop {
public:
    // The host's state at start from a loaded identity.
    HostLoop(LinkWorld world, HostIdentity identity, std::string access_token, CommandReceiver commands);
    HostLoop(const HostLoop&) = delete;
    HostLoop& operator=(const HostLoop&) = delete;

    // One turn; false once the loop has ended.
    bool turn();
    // Turns until the end.
    void run();

    // Writes the `phone` event.
    void publish_status();
    // Whether devices.json holds at least one phone; read again only when its
    // modification time changed.
    bool has_devices();
    // Ends the connection after a failure and tries again after the back-off.
    void reconnect_later(std::string text);
    // The agent fingerprint of the list (see agent_fingerprint).
    const std::string& fingerprint() const { return fingerprint_; }

    std::filesystem::path phone_dir() const;
    // The phone folder the loop was given, when not the support folder's.
    const std::optional<std::filesystem::path>& phone_dir_override() const { return world_.phone_dir; }
    Clock::time_point now() const { return host_.now(); }
    std::uint64_t wall_ms() const { return host_.wall_ms(); }

    PhoneHost& host() { return host_; }
    const HostIdentity& identity() const { return host_.identity; }
    HostIdentity& identity() { return host_.identity; }
    const std::string& access_token() const { return access_token_; }
    void set_access_token(std::string token) { access_token_ = std::move(token); }
    const std::string& state() const { return state_; }
    void set_state(std::string state) { state_ = std::move(state); }
    const std::optional<std::string>& message() const { return message_; }
    void set_message(std::optional<std::string> m) { message_ = std::move(m); }
    bool halted() const { return halted_; }
    void set_halted(bool h) { halted_ = h; }
    std::uint32_t failures() const { return failures_; }
    Clock::time_point next_connect() const { return next_connect_; }
    void connect_now() { next_connect_ = now(); }
    bool connected() const { return connection_ != nullptr; }
    std::optional<Pairing>& pairing() { return pairing_; }
    bool ended() const { return ended_; }

private:
    void take_commands();
    void stop();
    void expire_pairing();
    void send_notices();
    void try_connect();
    void read_relay();
    void after_read();
    void connection_closed(std::uint16_t code);
    void drop_connection(bool say_goodbye);
    void fail_connect(const api::CallError& error);
    void lose_if_write_failed();

    LinkWorld world_;
    PhoneHost host_;
    CommandReceiver commands_;
    std::string access_token_;
    std::unique_ptr<RelayLink> connection_;
    std::string state_ = "offline";
    std::optional<std::string> message_;
    bool halted_ = false;
    std::uint32_t failures_ = 0;
    Clock::time_point next_connect_;
    std::optional<Pairing> pairing_;
    struct DeviceCache {
        std::optional<std::filesystem::file_time_type> time;
        bool any = false;
    } devices_;
    std::string fingerprint_;
    Clock::time_point last_heartbeat_;
    NoticeState notices_;
    std::optional<std::string> write_failure_;
    bool ended_ = false;
};

// The wait before the next attempt after a failure, with `failures` failures
// in a row before it: 1, 2, 4, 8, 16, then 30 s.
std::chrono::seconds backoff(std::uint32_t failures);

// The text shown for a failed operation.
std::string error_text(const api::CallError& error);
api::CallError call_error(const pv::Error& error);

// The change detector over the agents: id, state word, stateSince and title
// of each, so that a changed last message alone changes nothing.
std::string agent_fingerprint(const std::vector<model::Agent>& agents);

// The default connector: the relay ticket (Part of the account-service
// calls), then the WebSocket at PYRVANE_RELAY_URL with PYRVANE_RELAY_CA.
api::CallResult<std::unique_ptr<RelayLink>> connect_to_relay(HostLoop& loop);

// The thread's whole life: loads the identity (on failure writes the `error`
// event and returns), writes the first event and runs the loop.
void run_phone_host(LinkWorld world, std::string access_token, CommandReceiver commands);

}  // namespace mobile::host
