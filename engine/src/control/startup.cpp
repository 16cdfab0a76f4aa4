/*
 * Restores app access at engine start from the stored hold. open_at_start opens the hold database
 * and pauses the gate when the hold is set or the database cannot be used; restore_at_start then,
 * for a held engine, cancels open cards, revokes the previous driver and reports each step as a
 * computerHold event. restore_at_start takes the result of open_at_start and may replace a good
 * connection with an error.
 */
#include "control/startup.h"

#include <fmt/format.h>

#include "cards/card_store.h"
#include "computer/driver_lifetime.h"
#include "computer/gate.h"
#include "control/hold_db.h"

namespace control {

namespace {

void write_hold(const computer::EventWriter& write, bool held, const std::optional<std::string>& message) {
    pv::json::Sorted ev = pv::json::Sorted::object();
    ev["type"] = "computerHold";
    ev["held"] = held;
    ev["message"] = message ? pv::json::Sorted(*message) : pv::json::Sorted(nullptr);
    write(ev);
}

}  // namespace

pv::Result<cards::Db> open_at_start(const std::filesystem::path& support_dir) {
    pv::Result<cards::Db> db = open_hold_db(support_dir);
    if (db.ok()) {
        pv::Result<bool> held = read_held(*db);
        if (!held.ok()) {
            // Replacing the result with the error drops the connection, so the check below pauses
            // exactly as it would for a failed open.
            db = std::move(held).error();  // closes the connection
        } else if (*held) {
            computer::pause_and_drain();
        }
    }
    // When the database cannot be opened or read, the stored hold is unknown, so the engine is
    // left paused.
    if (!db.ok()) computer::pause_and_drain();
    return db;
}

void restore_at_start(pv::Result<cards::Db>& db, cards::CardStore& store,
                      const computer::EventWriter& write) {
    if (!db.ok()) return;  // held already; the worker reports the failure
    if (!computer::app_access_held()) {
        write_hold(write, false, std::nullopt);
        return;
    }
    // Pausing again moves the generation and the epoch and drains any gated operation that began
    // after the open.
    computer::pause_and_drain();
    write_hold(write, true, std::string(kCheckingText));
    pv::Status cancelled = cards::cancel_open_cards(store);
    if (!cancelled.ok()) {
        // The previous driver must not keep serving a held engine.
        (void)computer::revoke_driver();
        // With an error in place of the connection, the worker pauses and reports "Control
        // unavailable" instead of serving requests.
        db = std::move(cancelled).error();
        return;
    }
    pv::Result<bool> revoked = computer::revoke_driver();
    // A failed revoke still reports the engine as held, adding the error text; a revoke that
    // returns false gives the unconfirmed text instead.
    if (!revoked.ok()) {
        write_hold(
            write, true,
            fmt::format("New starts and replies are held. The previous driver's stop is unconfirmed: {}",
                        revoked.error().full_text()));
    } else {
        write_hold(write, true, std::string(*revoked ? kRestoredText : kRestoredUnconfirmedText));
    }
}

void report_not_owner(const computer::EventWriter& write) {
    write_hold(write, computer::app_access_held(), std::string(kNotOwnerText));
}

}  // namespace control
