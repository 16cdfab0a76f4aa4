// The routines store: the person's routines, their runs, the operations that
// created them and the scheduler's clock, in four tables of cards.db, on a
// connection of the routines worker's own.
//
//   routines           id, revision, draft (stored text), enabled, changed
//   routine_runs       one row per admitted, missed or skipped occurrence
//   routine_creations  the draft each creating operation id made
//   routine_clock      the scheduler's last completed tick
//
// Threads: the store lock guards the connection for the statements of one
// operation; the scheduler and the runs take it step by step, never while a
// session starts. Other connections to cards.db wait up to the busy timeout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/sqlite.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "launch/launch_task.h"
#include "model/routine_draft.h"
#include "routines/draft_check.h"

namespace routines {

// The store's errors for the desktop.
inline constexpr std::string_view kStaleSaveText = "This routine changed; reopen it before saving";
inline constexpr std::string_view kBadOperationText = "Invalid operation id";
// The message of a run that an engine stopped mid-admission left behind.
inline constexpr std::string_view kRestartedText =
    "Pyrvane restarted during admission. Check the task before starting another run.";
inline constexpr std::string_view kOperationUsedText = "This operation was already used for another routine";
inline constexpr std::string_view kUnknownActionText = "Unknown routine action";
inline constexpr std::string_view kStaleChangeText = "This routine changed; reopen it first";
// The error of a routine whose stored draft does not read; the reader's
// message follows it.
inline constexpr std::string_view kUnreadableDraftText =
    "The saved routine can't be read; save it again or delete it";

// The schema, run as one batch when the worker starts.
extern const char* const kRoutinesSchema;

// What the runs call outside the store.
struct RunServices {
    launch::LaunchFn launch;  // starts a run's session; empty: every run fails
    std::function<std::optional<std::string>()>
        toolkit;                     // the toolkit list for the first message; empty: none
    std::function<Instant()> clock;  // now, UTC; empty: the system clock
};

class RoutineStore {
public:
    RoutineStore(cards::Db db, RunServices services);

    // The connection, held with the store lock for one operation's statements.
    struct Locked {
        std::unique_lock<std::mutex> lock;  // the store lock
        cards::Db& db;                      // the connection it guards
    };
    Locked lock();

    // The clock's time.
    Instant now() const;
    const RunServices& services() const { return services_; }

private:
    std::mutex mu_;  // the store lock
    cards::Db db_;   // guarded by mu_
    RunServices services_;
};

// Milliseconds since the Unix epoch, truncated, as the store keeps times.
std::int64_t to_millis(Instant t);
// The instant of stored milliseconds; none outside what an Instant holds.
std::optional<Instant> from_millis(std::int64_t ms);

// Opens cards.db at `path` (read-write, created when missing), sets the busy
// timeout, makes the tables and turns runs left in admission into `unknown`.
pv::Result<std::unique_ptr<RoutineStore>> open(const std::filesystem::path& path, RunServices services);
// The same for cards.db in the engine's support folder.
pv::Result<std::unique_ptr<RoutineStore>> open(RunServices services);

// Saves an edited routine at the revision the desktop saw; gives its id.
pv::Result<std::string> save(RoutineStore& store, const std::string& id, std::optional<std::int64_t> revision,
                             const model::Draft& draft);

// Creates a routine once per operation id (a UUID in any of its four text
// forms); gives the routine id, which is the operation id as sent.
pv::Result<std::string> create(RoutineStore& store, const std::string& operation_id,
                               const model::Draft& draft);

// "enable", "pause" or "delete" at the revision the desktop saw.
pv::Status change(RoutineStore& store, const std::string& id, std::int64_t revision, std::string_view change);

// One stored routine as the list and the scheduler read it.
struct RoutineRow {
    std::string id;                     // routine id
    std::int64_t revision = 0;          // stored revision
    std::optional<model::Draft> draft;  // the stored draft; none when it does not read
    std::string draft_error;            // why it does not read (full text); empty when it does
    bool enabled = false;               // false while paused
    std::int64_t changed = 0;           // ms since the epoch of the last save, enable or pause
};

// Every routine, the most recently changed first. A stored draft that does
// not read leaves its row without a draft; only a failed query fails.
pv::Result<std::vector<RoutineRow>> read_rows(RoutineStore& store);

// The `items` of the `routines` event: one object per routine with id,
// revision, draft, enabled, changed, nextRun, lastRun and error. A routine
// whose stored draft does not read is listed with a null draft, no next run
// and kUnreadableDraftText with the reader's message as its error.
pv::Result<pv::json::Sorted> list(RoutineStore& store);

// The next run as the list writes it: RFC 3339 in UTC with "+00:00".
std::string rfc3339_utc(Instant t);

// Whether the text is a UUID: 32 hex digits, 8-4-4-4-12, that in braces, or
// that behind "urn:uuid:" in any letter case.
bool is_uuid_text(std::string_view text);

}  // namespace routines
