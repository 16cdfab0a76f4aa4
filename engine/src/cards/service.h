// The start of the cards service: the first serving engine of a support
// folder opens cards.db, renews the leases agents may still be waiting on,
// serves the card pipe and sweeps stale launches every 5 seconds; a later
// engine runs with the cards off.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "cards/cards_db.h"
#include "common/result.h"

namespace cards {

// Seconds between stale-launch sweeps.
inline constexpr std::chrono::seconds kSweepInterval{5};

// Steps 1 to 7 for `support_dir`, serving the pipe `pipe` in `socket_dir`:
// the store, or the error that turns the cards off. Publishes nothing and
// starts no sweeper.
pv::Result<std::shared_ptr<CardStore>> open_service(const std::filesystem::path& support_dir,
                                                    const std::filesystem::path& socket_dir,
                                                    const std::string& pipe);

// Starts the service for the engine's support folder and publishes the
// store; none when the cards are off, after writing
// "pyrvane-engine: cards are off: <reason>" to standard error.
std::shared_ptr<CardStore> start_service();

// The end of the service at a clean shutdown: the card pipe stops (its socket
// and lock files go), the other connections to cards.db (the routines and
// control workers', which end with their channels) are waited for until
// `deadline`, and then the store's connection closes (later card operations
// fail with "no database connection"), last, so that it checkpoints the
// database and removes its -wal and -shm files. False when something was
// still open at the deadline.
bool stop_service(CardStore& store, std::chrono::steady_clock::time_point deadline);

}  // namespace cards
