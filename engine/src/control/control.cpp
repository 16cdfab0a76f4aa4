#include "control/control.h"

#include "cards/card_store.h"
#include "common/json/reader.h"
#include "computer/driver_install.h"
#include "computer/driver_lifetime.h"
#include "computer/driver_start.h"
#include "computer/gate.h"
#include "control/hold_db.h"
#include "control/operation_id.h"
#include "pty/client.h"

namespace control {

namespace {

std::string compact(const pv::json::Sorted& value) {
    return value.dump(-1, ' ', false, pv::json::Sorted::error_handler_t::replace);
}

std::string body_of(const model::ControlCommand& command) {
    pv::json::Sorted body = pv::json::Sorted::object();
    body["action"] = command.action;
    body["launchId"] = command.launch_id ? pv::json::Sorted(*command.launch_id) : pv::json::Sorted(nullptr);
    return compact(body);
}

std::string result_of(const std::string& message) {
    pv::json::Sorted result = pv::json::Sorted::object();
    result["message"] = message;
    result["ok"] = true;
    return compact(result);
}

// The stored result text read back as the outcome it recorded.
Outcome stored_outcome(const std::string& text) {
    pv::Result<pv::json::Value> parsed = pv::json::parse(text);
    if (!parsed.ok()) return std::move(parsed).error().context("The stored control result cannot be read");
    const pv::json::Value* message = parsed->find("message");
    if (!parsed->is_object() || !message || !message->is_string())
        return pv::Error("The stored control result cannot be read");
    return message->as_string();
}

void write_hold(const ControlWorld& world, const std::string& message) {
    pv::json::Sorted ev = pv::json::Sorted::object();
    ev["type"] = "computerHold";
    ev["held"] = computer::app_access_held();
    ev["message"] = message;
    world.write(ev);
}

// The steps "pause" and "stop" share, up to the driver's revocation: true
// when the revocation was confirmed.
pv::Result<bool> pause_steps(cards::Db& db, const ControlWorld& world) {
    PV_TRY(set_held(db));
    computer::pause_and_drain();
    write_hold(world, std::string(kPausingText));
    if (world.stop_show) world.stop_show();
    pv::Status cancelled = world.cards ? cards::cancel_open_cards(*world.cards) : pv::ok();
    // The driver is revoked even when the cards could not be cancelled: the
    // user asked to pause, so it must not keep serving.
    pv::Result<bool> revoked = computer::revoke_driver();
    PV_TRY(std::move(cancelled));
    return revoked;
}

bool is_session_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

Outcome pause(cards::Db& db, const ControlWorld& world) {
    const bool confirmed = PV_TRY(pause_steps(db, world));
    return std::string(confirmed ? kPausedText : kPausedUnconfirmedText);
}

Outcome stop(cards::Db& db, const model::ControlCommand& command, const ControlWorld& world) {
    (void)PV_TRY(pause_steps(db, world));
    if (!command.launch_id) return pv::Error("Choose a session to stop");
    if (!world.cards) return pv::Error("Cards are unavailable; cannot verify the session");
    const std::string session = PV_TRY(cards::owned_session(*world.cards, *command.launch_id));
    if (!is_session_name(session)) return pv::Error("Invalid owned session identity");
    pv::json::Sorted request = pv::json::Sorted::object();
    request["op"] = "stop";
    // pty::request gives the reply only when its "ok" is true.
    pv::Result<pv::json::Value> reply = pty::request(session, request);
    if (!reply.ok()) return std::move(reply).error();
    const pv::json::Value* ok = reply->find("ok");
    if (!ok || !ok->is_bool() || !ok->as_bool()) return pv::Error("The session did not confirm stopping");
    PV_TRY(cards::end_launch(*world.cards, *command.launch_id));
    return std::string(kStoppedText);
}

// The end of a continue once its driver serves, or once it is known that no
// driver can be had: the hold is cleared and the gate's resume finished,
// unless a pause or a setting change came in between.
Outcome finish_continue(cards::Db& db, std::uint64_t generation, bool with_driver) {
    if (pv::Status cleared = clear_held(db); !cleared.ok()) {
        // The stored hold still says paused: the fresh driver must not serve.
        computer::pause_and_drain();
        if (with_driver) (void)computer::revoke_driver();
        return std::move(cleared).error();
    }
    if (!computer::finish_resume(generation)) {
        PV_TRY(set_held(db));
        computer::pause_and_drain();
        return pv::Error(std::string(kSupersededText));
    }
    return std::string(with_driver ? kContinuedText : kContinuedWithoutDriverText);
}

// A continue where no driver can be had: starting one could never succeed,
// so the hold would stay for good. App access comes back without computer
// use, which the `computer` event "off" says.
Outcome resume_without_driver(cards::Db& db, const ControlWorld& world, std::uint64_t generation) {
    std::string message = PV_TRY(finish_continue(db, generation, false));
    world.write(computer::status_event("off", message));
    return message;
}

Outcome resume(cards::Db& db, const ControlWorld& world) {
    (void)PV_TRY(computer::revoke_driver());
    const std::uint64_t generation = computer::begin_resume();
    if (computer::no_driver_can_be_had()) return resume_without_driver(db, world, generation);
    pv::Result<computer::DriverStart> started = computer::ensure_driver(generation, true);
    if (!started.ok()) {
        computer::pause_and_drain();
        return std::move(started).error().context("App access remains paused");
    }
    if (*started == computer::DriverStart::superseded) {
        computer::pause_and_drain();
        return pv::Error(std::string(kSupersededText));
    }
    std::string message = PV_TRY(finish_continue(db, generation, true));
    world.write(computer::status_event("ready", std::nullopt));
    return message;
}

Outcome run_action(cards::Db& db, const model::ControlCommand& command, const ControlWorld& world) {
    if (command.action == "pause") return pause(db, world);
    if (command.action == "stop") return stop(db, command, world);
    if (command.action == "continue") {
        // With computer use switched off a fresh driver is not wanted; only
        // where none can be had is there nothing to turn on first.
        if (command.computer_use == false && !computer::no_driver_can_be_had())
            return pv::Error(std::string(kAppAccessOffText));
        return resume(db, world);
    }
    return pv::Error("Unknown control action");
}

Outcome outcome_of(cards::Db& db, const model::ControlCommand& command, const ControlWorld& world) {
    const std::string body = body_of(command);
    if (pv::Status id = check_operation_id(command.request_id); !id.ok())
        return std::move(id).error().context("Invalid control operation id");
    std::optional<Receipt> receipt = PV_TRY(find_receipt(db, command.request_id));
    if (receipt) {
        if (receipt->body != body) return pv::Error("This operation already names a different action");
        return stored_outcome(receipt->result);
    }
    std::string message = PV_TRY(run_action(db, command, world));
    PV_TRY(store_receipt(db, command.request_id, Receipt{body, result_of(message)}));
    return message;
}

}  // namespace

void handle(cards::Db& db, const model::ControlCommand& command, const ControlWorld& world) {
    Outcome outcome = outcome_of(db, command, world);
    const std::string message = outcome.ok() ? *outcome : outcome.error().full_text();
    write_hold(world, message);
    pv::json::Sorted result = pv::json::Sorted::object();
    result["type"] = "controlResult";
    result["requestId"] = command.request_id;
    result["ok"] = outcome.ok();
    result["message"] = message;
    world.write(result);
}

void run_worker(runtime::Receiver<model::ControlCommand> requests, pv::Result<cards::Db> db,
                ControlWorld world) {
    if (!db.ok()) {
        computer::pause_and_drain();
        pv::json::Sorted ev = pv::json::Sorted::object();
        ev["type"] = "computerHold";
        ev["held"] = true;
        ev["message"] = "Control unavailable: " + db.error().full_text();
        world.write(ev);
        return;
    }
    while (std::optional<model::ControlCommand> command = requests.recv()) handle(*db, *command, world);
}

}  // namespace control
