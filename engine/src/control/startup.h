// The app-access hold at the serving engine's start: the connection the
// control worker gets, the stored hold put back before any worker runs, and
// the `computerHold` events the desktop sees first.
//
// Threads: the serving engine's main thread, during start-up only.
#pragma once

#include <filesystem>
#include <memory>

#include "cards/cards_db.h"
#include "cards/sqlite.h"
#include "common/result.h"
#include "computer/computer_prepare.h"

namespace control {

inline constexpr std::string_view kCheckingText =
    "Checking the previous app-access driver. New starts and replies are held.";
inline constexpr std::string_view kRestoredText = "App access is paused. Background commands may still run.";
inline constexpr std::string_view kRestoredUnconfirmedText =
    "The app-access endpoint stopped, but session revocation was unconfirmed. Background commands may still "
    "run.";
inline constexpr std::string_view kNotOwnerText =
    "This engine does not own the task service; control is unavailable.";

// Opens the app-access tables under `support_dir` and reads the stored hold.
// A hold, or a database that cannot be opened or read, pauses app access
// (computer::pause_and_drain) before this returns. The failure is given in
// place of the connection.
pv::Result<cards::Db> open_at_start(const std::filesystem::path& support_dir);

// In the engine that owns the cards (`store` is its store): with the database
// open and app access held, cancels the open cards, revokes the previous
// driver and writes the two `computerHold` events; not held, writes
// `computerHold` false with a null message. A cancel that fails still revokes
// the driver, then its failure takes the connection's place.
void restore_at_start(pv::Result<cards::Db>& db, cards::CardStore& store, const computer::EventWriter& write);

// In an engine that does not own the cards: the one `computerHold` event.
void report_not_owner(const computer::EventWriter& write);

}  // namespace control
