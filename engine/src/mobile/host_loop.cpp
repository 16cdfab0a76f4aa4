/*
 * Runs the phone host: HostLoop holds the relay link, the pairing in progress and the status
 * fields, and each turn() drains commands, finishes pending replies, expires the pairing, sends
 * notices, connects when due, reads one relay frame and broadcasts changes. Write failures reach
 * the loop through the lost_connection callback, which records only the first text;
 * lose_if_write_failed turns it into a reconnect after each step that may write. Changes to state,
 * message, devices or pairing are reported by publish_status as the phone event. run_phone_host
 * loads the identity, publishes once and turns until stop() sets ended_.
 */
#include "mobile/host_loop.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "computer/gate.h"
#include "mobile/account_api.h"
#include "mobile/device_store.h"
#include "mobile/devices_file.h"
#include "mobile/pairing.h"
#include "mobile/pending_replies.h"
#include "mobile/phone_sessions.h"
#include "mobile/push.h"
#include "mobile/registry_lookup.h"
#include "mobile/relay_socket.h"
#include "mobile/request_stream.h"
#include "mobile/uuid_text.h"
#include "model/time.h"
#include "platform/support.h"

namespace mobile::host {

namespace {

namespace fs = std::filesystem;

// Relay close codes that halt reconnecting: 4401 and 4403 show the pair-again text, 4409 the
// another-copy text; connection_closed retries any other code after the back-off.
constexpr std::uint16_t kCloseRefusedByRelay = 4401;
constexpr std::uint16_t kCloseRevokedByRelay = 4403;
constexpr std::uint16_t kCloseReplaced = 4409;

// Cancels the ticket of each pending reply that has one, ignoring the result; the entries
// themselves stay in host.pending.
void cancel_all(PhoneHost& host) {
    for (PendingReply& p : host.pending)
        if (p.ticket) (void)p.ticket->cancel();
}

}  // namespace

// The previous list moves into `old`, declared before the lock guard, so it is destroyed after the
// guard releases mu_ and copy() never waits on those frees.
void SharedAgents::replace(std::vector<model::Agent> agents) {
    std::vector<model::Agent> old;  // freed outside the lock
    std::lock_guard lock(mu_);
    old.swap(agents_);
    agents_ = std::move(agents);
}

// Returns a copy taken under the lock, so the loop thread never reads agents_ while replace()
// swaps it.
std::vector<model::Agent> SharedAgents::copy() const {
    std::lock_guard lock(mu_);
    return agents_;
}

// The exponent is capped at 5, so the shift stays small for any count: 0 failures gives 1 s, 4
// gives 16 s, and 5 or more give 32 s, which the limit cuts to 30 s.
std::chrono::seconds backoff(std::uint32_t failures) {
    const std::uint32_t exponent = std::min<std::uint32_t>(failures, 5);
    return std::min(std::chrono::seconds(1u << exponent),
                    std::chrono::duration_cast<std::chrono::seconds>(kBackoffLimit));
}

// SESSION_REQUIRED gets the fixed sign-in text, other account errors show the service's message
// behind a prefix, and errors without an account part show their own text.
std::string error_text(const api::CallError& error) {
    if (error.account) {
        if (error.account->code && *error.account->code == "SESSION_REQUIRED")
            return std::string(kSignInAgainText);
        return "Vesmark: " + error.account->message;
    }
    return error.text;
}

api::CallError call_error(const pv::Error& error) { return api::CallError{error.full_text(), std::nullopt}; }

// Agents are joined by ';' in list order, so a reorder also counts as a change; an agent with id
// a, state word W, stateSince 5 and no title gives a|W|=5|-. An empty list gives the empty string.
std::string agent_fingerprint(const std::vector<model::Agent>& agents) {
    std::string out;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const model::Agent& a = agents[i];
        if (i) out += ';';
        out += a.id;
        out += '|';
        out += model::word(a.state);
        out += '|';
        // "-" for an absent value, "=" before a present one.
        out += a.state_since ? "=" + std::to_string(*a.state_since) : "-";
        out += '|';
        out += a.title ? "=" + *a.title : "-";
    }
    return out;
}

// Every HostDeps callback captures `this`, so the loop must stay at one address while host_ uses
// them; copying is deleted for that reason. The notice state starts from the injected wall clock,
// or the Unix clock when none is given.
HostLoop::HostLoop(LinkWorld world, HostIdentity identity, std::string access_token, CommandReceiver commands)
    : world_(std::move(world)),
      commands_(std::move(commands)),
      access_token_(std::move(access_token)),
      notices_(world_.wall_ms ? world_.wall_ms() : platform::unix_millis()) {
    HostDeps& d = host_.deps;
    // Keeps only the first write failure until lose_if_write_failed takes it; later ones in the
    // same step are dropped.
    d.lost_connection = [this](const pv::Error& e) {
        if (!write_failure_) write_failure_ = e.full_text();
    };
    d.road = world_.road.get();
    d.registry = [this](std::string_view bind) {
        return api::device_registry(host_.identity.host_id, bind, access_token_);
    };
    d.agents = [this] { return world_.agents ? world_.agents->copy() : std::vector<model::Agent>{}; };
    d.now = world_.now;
    d.wall_ms = world_.wall_ms;
    d.access_epoch = world_.access_epoch ? world_.access_epoch : [] { return computer::access_epoch(); };
    d.phone_dir = world_.phone_dir;
    d.log = world_.log;
    // With a missing handler filled in here, take_commands has a handler for every command but
    // Token and Stop.
    if (!world_.pairing) world_.pairing = pairing_command;
    d.offer_pairing = [this](std::string_view bind, const api::RegistryEntry& entry, std::string_view code) {
        return offer_pairing(*this, bind, entry, code);
    };
    // A failed finalize becomes the message; the status is published in both cases.
    d.finalize_pairing = [this](std::string_view bind) {
        auto done = finalize_pairing(*this, bind);
        if (!done.ok()) message_ = error_text(done.error());
        publish_status();
    };
    host_.identity = std::move(identity);
    host_.instance_id = new_uuid_text();
    // The cursor starts at the current wall time in ms, and process_start is that same moment
    // formatted.
    host_.cursor = host_.wall_ms();
    host_.process_start = model::format_epoch_ms(host_.cursor);
    // The first connect may happen in the first turn; the first heartbeat comes kHeartbeatEvery
    // after construction.
    next_connect_ = now();
    last_heartbeat_ = now();
}

fs::path HostLoop::phone_dir() const { return world_.phone_dir ? *world_.phone_dir : host::phone_dir(); }

void HostLoop::run() {
    while (turn()) {
    }
}

bool HostLoop::turn() {
    if (ended_) return false;
    take_commands();
    // take_commands may have stopped the loop, and no network work should follow a Stop.
    if (ended_) return false;
    if (world_.road) world_.road->poll();
    finish_pending(host_);
    lose_if_write_failed();
    expire_pairing();
    send_notices();
    // A connect needs no halt, no link, the back-off elapsed, and either a registered identity
    // with at least one paired device or a pairing in progress.
    if (!halted_ && !connection_ && ((host_.identity.registered && has_devices()) || pairing_) &&
        now() >= next_connect_)
        try_connect();
    // Without a link the turn sleeps kIdleTurn; with one, the relay read itself waits up to
    // kReadWait.
    if (!connection_) {
        if (world_.sleep)
            world_.sleep(kIdleTurn);
        else
            std::this_thread::sleep_for(kIdleTurn);
        return true;
    }
    read_relay();
    lose_if_write_failed();
    after_read();
    lose_if_write_failed();
    return true;
}

// The deadline is now, so this drains the commands already queued without waiting. A closed
// channel or Stop ends the loop; a Token lifts a halt only in the signed-out state; other commands
// go to the pairing handler, whose failure becomes the message. Status is published after every
// command.
void HostLoop::take_commands() {
    for (;;) {
        std::optional<PhoneCommand> command;
        const runtime::RecvStatus got = commands_.recv_until(std::chrono::steady_clock::now(), command);
        if (got == runtime::RecvStatus::timed_out) return;
        if (got == runtime::RecvStatus::disconnected ||
            std::holds_alternative<PhoneCommand::Stop>(command->v)) {
            stop();
            return;
        }
        if (auto* token = std::get_if<PhoneCommand::Token>(&command->v)) {
            access_token_ = std::move(token->access_token);
            if (halted_ && state_ == "signed-out") halted_ = false;
        } else if (world_.pairing) {
            auto done = world_.pairing(*this, *command);
            if (!done.ok()) message_ = error_text(done.error());
        }
        lose_if_write_failed();
        publish_status();
    }
}

// Offline is published before ended_ is set, so the last phone event written says offline.
void HostLoop::stop() {
    drop_connection(true);
    cancel_all(host_);
    drop_sessions(host_);
    state_ = "offline";
    publish_status();
    ended_ = true;
}

// The sink is cleared with the link so the host holds no pointer to the destroyed link, and any
// recorded write failure is dropped because it belonged to that link. say_goodbye is false when
// the relay already closed or failed.
void HostLoop::drop_connection(bool say_goodbye) {
    if (connection_ && say_goodbye) connection_->close();
    connection_.reset();
    host_.deps.sink = nullptr;
    write_failure_.reset();
}

// A pairing ends when an approved phone hasn't finished within kFinishPairingWithin on the steady
// clock, or when the wall clock passes expires_at plus the grace; a wall time of 0 never expires
// it. Example: expires_at 1000000 expires once wall_ms exceeds 1060000. An approved phone's device
// entry is removed first.
void HostLoop::expire_pairing() {
    if (!pairing_) return;
    std::optional<std::string_view> text;
    if (pairing_->approved_at && now() - *pairing_->approved_at >= kFinishPairingWithin) {
        text = kPairingUnfinishedText;
    } else {
        const std::uint64_t wall = wall_ms();
        if (wall > 0 && wall > pairing_->expires_at + kPairingGraceMs) text = kPairingExpiredText;
    }
    if (!text) return;
    if (pairing_->approved_bind) (void)remove_device(phone_dir(), *pairing_->approved_bind);
    pairing_.reset();
    message_ = std::string(*text);
    publish_status();
}

// Runs only with at least one device; each selected notice goes to the injected push hook or to
// push::notify with the host and canvas ids.
void HostLoop::send_notices() {
    if (!has_devices()) return;
    const std::vector<model::Agent> agents = host_.deps.agents();
    for (const PushNotice& n : select_attention_notices(notices_, agents, now(), wall_ms())) {
        if (world_.push)
            world_.push(n, host_.identity);
        else
            push::notify(phone_dir(), n, host_.identity.host_id, host_.identity.canvas_id);
    }
}

// Success resets failures_, so the back-off after the next failure starts again at 1 s.
void HostLoop::try_connect() {
    state_ = "connecting";
    auto opened = world_.connect ? world_.connect(*this) : connect_to_relay(*this);
    if (!opened.ok()) {
        fail_connect(opened.error());
        return;
    }
    connection_ = std::move(opened.value());
    host_.deps.sink = connection_.get();
    write_failure_.reset();
    state_ = "connected";
    message_.reset();
    failures_ = 0;
    publish_status();
}

// HOST_INACTIVE and SESSION_REQUIRED halt retries until halted_ is cleared; any other failure
// retries after backoff(failures_) and then counts it, so the third failure in a row waits
// backoff(2) = 4 s.
void HostLoop::fail_connect(const api::CallError& error) {
    const std::optional<std::string>& code = error.account ? error.account->code : std::nullopt;
    if (code && *code == "HOST_INACTIVE") {
        state_ = "offline";
        message_ = std::string(kPairToConnectText);
        halted_ = true;
    } else if (code && *code == "SESSION_REQUIRED") {
        state_ = "signed-out";
        message_ = std::string(kSignInToReconnectText);
        halted_ = true;
    } else {
        state_ = "offline";
        message_ = error_text(error);
        next_connect_ = now() + backoff(failures_);
        ++failures_;
    }
    publish_status();
}

// One frame or none per turn: binary frames go to the host's message handling, a close goes
// through the close-code rules, and a read failure reconnects after the back-off.
void HostLoop::read_relay() {
    RelayRead r = connection_->read_for(kReadWait);
    switch (r.kind) {
        case RelayRead::Kind::nothing: return;
        case RelayRead::Kind::binary: handle_relay_message(host_, r.data); return;
        case RelayRead::Kind::closed: connection_closed(r.code); return;
        case RelayRead::Kind::failed: reconnect_later("Lost the connection: " + r.error); return;
    }
}

// The relay already closed, so no close is sent back; replies are cancelled and sessions dropped
// before the code chooses between a halt and a retry.
void HostLoop::connection_closed(std::uint16_t code) {
    drop_connection(false);
    cancel_all(host_);
    drop_sessions(host_);
    if (code == kCloseRefusedByRelay || code == kCloseRevokedByRelay) {
        state_ = "offline";
        message_ = std::string(kPairAgainText);
        halted_ = true;
    } else if (code == kCloseReplaced) {
        state_ = "offline";
        message_ = std::string(kAnotherCopyText);
        halted_ = true;
    } else {
        state_ = "connecting";
        next_connect_ = now() + backoff(failures_);
        ++failures_;
    }
    publish_status();
}

void HostLoop::reconnect_later(std::string text) {
    drop_connection(false);
    cancel_all(host_);
    drop_sessions(host_);
    state_ = "connecting";
    message_ = std::move(text);
    next_connect_ = now() + backoff(failures_);
    ++failures_;
    publish_status();
}

// The text is moved out first because reconnect_later's drop_connection resets write_failure_;
// without a link the failure is simply discarded.
void HostLoop::lose_if_write_failed() {
    if (!write_failure_) return;
    std::string text = std::move(*write_failure_);
    write_failure_.reset();
    if (connection_) reconnect_later("Lost the connection: " + text);
}

// A changed fingerprint broadcasts both change events; an empty list matches the initial empty
// fingerprint, so nothing is sent for it. Idle sessions are closed last.
void HostLoop::after_read() {
    const std::vector<model::Agent> agents = host_.deps.agents();
    std::string fingerprint = agent_fingerprint(agents);
    const std::string& canvas = host_.identity.canvas_id;
    if (fingerprint != fingerprint_) {
        fingerprint_ = std::move(fingerprint);
        broadcast_event(host_, "bus.changed", canvas, pv::json::Sorted{{"operation", "snapshot"}});
        broadcast_event(host_, "facts.changed", canvas,
                        pv::json::Sorted{{"operation", "needs-input"}, {"canvasId", canvas}});
    }
    if (now() - last_heartbeat_ >= kHeartbeatEvery) {
        last_heartbeat_ = now();
        broadcast_event(host_, "cursor.heartbeat", "", pv::json::Sorted::object());
    }
    for (const std::string& bind : idle_sessions(host_)) close_session(host_, bind, kCloseIdle);
}

// Keyed on devices.json's modification time: an unchanged time returns the cached answer. When the
// time can't be read, for example with no file, the cached time is cleared, so every call loads
// the file again.
bool HostLoop::has_devices() {
    const fs::path file = phone_dir() / "devices.json";
    std::error_code ec;
    const auto time = fs::last_write_time(file, ec);
    if (!ec && devices_.time && *devices_.time == time) return devices_.any;
    devices_.any = !load_devices(phone_dir()).empty();
    devices_.time = ec ? std::nullopt : std::optional<fs::file_time_type>(time);
    return devices_.any;
}

// Reads devices.json on every call. pairing is null with none in progress, and finishing turns
// true once a phone was approved.
void HostLoop::publish_status() {
    pv::json::Sorted devices = pv::json::Sorted::array();
    for (const model::Device& d : load_devices(phone_dir())) {
        devices.push_back(pv::json::Sorted{
            {"bind", d.bind}, {"label", d.label}, {"platform", d.platform}, {"pairedAt", d.paired_at}});
    }
    pv::json::Sorted pairing = nullptr;
    if (pairing_) {
        pairing = pv::json::Sorted::object();
        pairing["qr"] = pairing_->qr;
        pairing["expiresAt"] = pairing_->expires_at;
        pairing["code"] = pairing_->code ? pv::json::Sorted(*pairing_->code) : pv::json::Sorted(nullptr);
        pairing["label"] = pairing_->label ? pv::json::Sorted(*pairing_->label) : pv::json::Sorted(nullptr);
        pairing["finishing"] = pairing_->approved_bind.has_value();
    }
    pv::json::Sorted ev = pv::json::Sorted::object();
    ev["type"] = "phone";
    ev["state"] = state_;
    ev["message"] = message_ ? pv::json::Sorted(*message_) : pv::json::Sorted(nullptr);
    ev["host"] = host_.identity.host_id;
    ev["devices"] = std::move(devices);
    ev["pairing"] = std::move(pairing);
    world_.write_event(ev);
}

// A ticket failure keeps its account error, so fail_connect can see codes such as HOST_INACTIVE;
// address and socket errors become plain call errors. The CA path is passed only when its
// environment variable is set.
api::CallResult<std::unique_ptr<RelayLink>> connect_to_relay(HostLoop& loop) {
    auto address = relay_address_from_env(loop.identity().host_id);
    if (!address.ok()) return call_error(address.error());
    auto ticket = api::relay_ticket(loop.identity(), loop.access_token());
    if (!ticket.ok()) return ticket.error();
    const char* ca = std::getenv("PYRVANE_RELAY_CA");
    auto link = open_relay_socket(*address, ticket.value(),
                                  ca ? std::optional<std::string>(ca) : std::optional<std::string>());
    if (!link.ok()) return call_error(link.error());
    return std::move(link).value();
}

// A failed load writes one event with the same keys as publish_status, state error, and returns
// without running the loop.
void run_phone_host(LinkWorld world, std::string access_token, CommandReceiver commands) {
    auto identity = world.phone_dir ? HostIdentity::load(*world.phone_dir) : HostIdentity::load();
    if (!identity.ok()) {
        pv::json::Sorted ev = pv::json::Sorted::object();
        ev["type"] = "phone";
        ev["state"] = "error";
        ev["message"] = identity.error().full_text();
        ev["host"] = nullptr;
        ev["devices"] = pv::json::Sorted::array();
        ev["pairing"] = nullptr;
        world.write_event(ev);
        return;
    }
    HostLoop loop(std::move(world), std::move(identity).value(), std::move(access_token),
                  std::move(commands));
    loop.publish_status();
    loop.run();
}

}  // namespace mobile::host
