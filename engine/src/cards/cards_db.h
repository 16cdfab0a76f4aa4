// The cards database and the store object every card and launch operation
// works on.
//
// cards.db lives in the cards folder of the engine's support folder:
//   <support>/cards            mode 0700, made at start
//   <support>/cards/keys       mode 0700, one key file per admitted launch
//   <support>/cards/cards.db   mode 0600; SQLite's -wal and -shm files take its mode
// It holds the launches and the cards they post; the routines and app-access
// tables live in the same file but are created by their own owners.
//
// Threads: the CardStore is shared by every thread that touches cards or
// launches. Its three locks are never held together: the store lock guards the
// connection for the statements of one operation and is released before any
// signal; the change lock guards the change counter; the notifier lock guards
// the notifier, which only posts a message and so takes no other lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "cards/sqlite.h"
#include "common/result.h"
#include "computer/gate.h"

namespace cards {

// The folder, key folder and database file under a support folder.
std::filesystem::path cards_dir(const std::filesystem::path& support_dir);
std::filesystem::path keys_dir(const std::filesystem::path& support_dir);
std::filesystem::path db_path(const std::filesystem::path& support_dir);

// Creates the cards and keys folders (and missing parents) with mode 0700 and
// checks that they are the user's own real folders.
pv::Status ensure_cards_folders(const std::filesystem::path& support_dir);

// SQLite's open flags for cards.db: read-write, create, URI names, no SQLite
// mutex (0x8046).
inline constexpr int kOpenFlags = 0x8046;

// The busy timeout of the service's connection, so that the routines' own
// connection and this one wait for each other.
inline constexpr int kBusyTimeoutMs = 5000;

// The schema, run as one batch at every start.
extern const char* const kSchema;

// Opens a connection to `path` with kOpenFlags. A file path (not ":memory:"
// and not a "file:" URI) is first made, or set, mode 0600 with its -wal and
// -shm files so that none of them is ever readable by others; a symbolic link
// in their place is refused. Fails with "opening <path>" over SQLite's
// message.
//
// Every connection to cards.db goes through here, and nothing else in the
// engine opens the file or its log files: closing any descriptor of them
// would drop the SQLite locks of every connection of the process.
pv::Result<Db> open_db(const std::filesystem::path& path);

// Milliseconds since the Unix epoch; the store reads every time through one.
using Clock = std::function<std::uint64_t()>;

class CardStore {
public:
    // The connection should be open with the schema in place. `clock` defaults
    // to the system clock, `gate` to the engine's app-access gate.
    explicit CardStore(Db db, Clock clock = {}, computer::AppAccessGate* gate = nullptr);

    // The connection, held with the store lock for one operation's statements.
    struct Locked {
        std::unique_lock<std::mutex> lock;  // the store lock
        Db& db;                             // the connection it guards
    };
    Locked lock();

    // The clock's time, as the integers stored in cards.db.
    std::int64_t now() const;

    // The app-access gate that card creation and answers consult.
    computer::AppAccessGate& gate() const { return *gate_; }

    // The change counter: raised by wake_waiters, waited on by card
    // operations that wait for the person.
    std::uint64_t change_count() const;
    // Waits until the counter differs from `seen` or `timeout` passes; gives
    // the counter then.
    std::uint64_t wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout) const;

private:
    friend void set_notifier(CardStore& store, std::function<void()> callback);
    friend void notify_changed(CardStore& store);
    friend void wake_waiters(CardStore& store);

    std::mutex store_mu_;  // the store lock
    Db db_;                // guarded by store_mu_

    mutable std::mutex change_mu_;               // the change lock
    mutable std::condition_variable change_cv_;  // signalled when the counter moves
    std::uint64_t changes_ = 0;                  // guarded by change_mu_

    std::mutex notify_mu_;            // the notifier lock
    std::function<void()> notifier_;  // guarded by notify_mu_; empty at start

    Clock clock_;                    // read-only after construction
    computer::AppAccessGate* gate_;  // never null
};

// Opens `path`, sets the busy timeout and runs the schema: the store the cards
// service publishes.
pv::Result<std::shared_ptr<CardStore>> open_store(const std::filesystem::path& path, Clock clock = {},
                                                  computer::AppAccessGate* gate = nullptr);

// Puts the callback into the store's notifier slot, dropping the one before.
void set_notifier(CardStore& store, std::function<void()> callback);

// Runs the notifier when there is one. Call after a change the desktop must
// see, with the store lock released.
void notify_changed(CardStore& store);

// Raises the change counter by 1 and wakes every waiter. Call with the store
// lock released.
void wake_waiters(CardStore& store);

// The process's published store: set at most once (false when one was already
// set) and never cleared. None means the cards are off in this engine.
bool publish_store(std::shared_ptr<CardStore> store);
std::shared_ptr<CardStore> published_store();

}  // namespace cards
