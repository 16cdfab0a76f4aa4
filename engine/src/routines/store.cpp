/*
 * Keeps routines, their runs, creating operations and the scheduler clock on one SQLite connection
 * guarded by the store mutex. Opening applies the schema and turns runs left in admitting into
 * unknown before the store is handed out. Save and change are optimistic: each UPDATE or DELETE
 * matches both the id and the revision the caller saw, and zero affected rows becomes a stale
 * error. Create is idempotent per operation id through routine_creations. The list combines
 * read_rows with the draft check, the next occurrence within 15 local dates and each routine's
 * latest run.
 */
#include "routines/store.h"

#include <date/date.h>

#include <cctype>

#include "cards/cards_db.h"
#include "platform/support.h"
#include "routines/tx.h"

namespace routines {

// [SECTION] Schema and connection
// [SECTION] Save, create, change
// [SECTION] List

const char* const kRoutinesSchema =
    "CREATE TABLE IF NOT EXISTS routines(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  revision INTEGER NOT NULL,\n"
    "  draft TEXT NOT NULL,\n"
    "  enabled INTEGER NOT NULL,\n"
    "  changed INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS routine_runs(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  routine TEXT NOT NULL,\n"
    "  occurrence TEXT NOT NULL,\n"
    "  admitted INTEGER NOT NULL,\n"
    "  state TEXT NOT NULL,\n"
    "  launch TEXT,\n"
    "  message TEXT,\n"
    "  UNIQUE(routine, occurrence)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS routine_creations(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  draft TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS routine_clock(\n"
    "  id INTEGER PRIMARY KEY CHECK(id=1),\n"
    "  tick INTEGER NOT NULL\n"
    ");\n";

namespace {

using pv::json::Sorted;

// Run once on open, before any caller holds the store.
constexpr const char* kRepairAdmissions =
    "UPDATE routine_runs SET state='unknown', message=?1 WHERE state='admitting'";

pv::Error message_error(std::string_view text) { return pv::Error(std::string(text)); }

}  // namespace

RoutineStore::RoutineStore(cards::Db db, RunServices services)
    : db_(std::move(db)), services_(std::move(services)) {}

// The lock stays held as long as the caller's structured binding lives, so statements prepared
// from `db` in that scope run under it.
RoutineStore::Locked RoutineStore::lock() { return Locked{std::unique_lock(mu_), db_}; }

Instant RoutineStore::now() const {
    // An installed clock replaces the system clock for saved change times, creation times and the
    // list's next-run search.
    return services_.clock ? services_.clock() : std::chrono::system_clock::now();
}

std::int64_t to_millis(Instant t) {
    // Flooring rounds times before the epoch down, so -1.5 ms is stored as -2.
    return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

std::optional<Instant> from_millis(std::int64_t ms) {
    using std::chrono::milliseconds;
    constexpr std::int64_t kMax = std::chrono::duration_cast<milliseconds>(Instant::duration::max()).count();
    constexpr std::int64_t kMin = std::chrono::duration_cast<milliseconds>(Instant::duration::min()).count();
    // Values beyond what Instant's duration holds in milliseconds would overflow the conversion
    // back, so they give none.
    if (ms > kMax || ms < kMin) return std::nullopt;
    return Instant(std::chrono::duration_cast<Instant::duration>(milliseconds(ms)));
}

pv::Result<std::unique_ptr<RoutineStore>> open(const std::filesystem::path& path, RunServices services) {
    cards::Db db = PV_TRY(cards::open_db(path));
    PV_TRY(db.set_busy_timeout(cards::kBusyTimeoutMs));
    // CREATE TABLE IF NOT EXISTS leaves existing tables and rows as they are when the file is
    // reopened.
    PV_TRY(db.exec(kRoutinesSchema));
    cards::Stmt repair = PV_TRY(db.prepare(kRepairAdmissions));
    repair.bind(1, kRestartedText);
    PV_TRY(repair.run());
    return std::make_unique<RoutineStore>(std::move(db), std::move(services));
}

pv::Result<std::unique_ptr<RoutineStore>> open(RunServices services) {
    return open(cards::db_path(platform::support_dir()), std::move(services));
}

// [SECTION] Save, create, change

pv::Result<std::string> save(RoutineStore& store, const std::string& id, std::optional<std::int64_t> revision,
                             const model::Draft& draft) {
    // The draft is checked and serialized before the lock, so the lock covers only database work.
    PV_TRY(validate_draft(draft));
    const std::string text = draft.to_json_text();
    const std::int64_t changed = to_millis(store.now());
    auto [lock, db] = store.lock();
    Tx tx(db);
    PV_TRY(tx.began());
    cards::Stmt up = PV_TRY(db.prepare(
        "UPDATE routines SET draft=?2, revision=revision+1, changed=?3 WHERE id=?1 AND revision=?4"));
    up.bind(1, std::string_view(id)).bind(2, std::string_view(text)).bind(3, changed).bind(4, revision);
    // Zero rows means the id is gone or its revision moved on. Returning before commit lets Tx
    // roll the transaction back.
    if (PV_TRY(up.run()) == 0) return message_error(kStaleSaveText);
    PV_TRY(tx.commit());
    return id;
}

bool is_uuid_text(std::string_view t) {
    auto hex = [](std::string_view s) {
        for (char c : s)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        return true;
    };
    auto hyphenated = [&](std::string_view s) {
        if (s.size() != 36) return false;
        // Hyphen offsets of the 8-4-4-4-12 form.
        for (std::size_t i : {8u, 13u, 18u, 23u})
            if (s[i] != '-') return false;
        return hex(s.substr(0, 8)) && hex(s.substr(9, 4)) && hex(s.substr(14, 4)) && hex(s.substr(19, 4)) &&
               hex(s.substr(24));
    };
    // Only lengths 32, 36, 38 and 45 can pass. isxdigit accepts either letter case in the digits.
    if (t.size() == 32) return hex(t);
    if (t.size() == 36) return hyphenated(t);
    if (t.size() == 38) return t.front() == '{' && t.back() == '}' && hyphenated(t.substr(1, 36));
    if (t.size() == 45) {
        constexpr std::string_view kUrn = "urn:uuid:";
        // The prefix compares case-insensitively, so "URN:UUID:" followed by a hyphenated UUID
        // passes.
        for (std::size_t i = 0; i < kUrn.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(t[i])) != kUrn[i]) return false;
        return hyphenated(t.substr(9));
    }
    return false;
}

pv::Result<std::string> create(RoutineStore& store, const std::string& operation_id,
                               const model::Draft& draft) {
    // The id is kept exactly as sent, so two text forms of the same UUID are different operations
    // and create different routines.
    if (!is_uuid_text(operation_id)) return message_error(kBadOperationText);
    PV_TRY(validate_draft(draft));
    const std::string text = draft.to_json_text();
    auto [lock, db] = store.lock();
    Tx tx(db);
    PV_TRY(tx.began());
    cards::Stmt find = PV_TRY(db.prepare("SELECT draft FROM routine_creations WHERE id=?1"));
    find.bind(1, std::string_view(operation_id));
    if (PV_TRY(find.step())) {
        // The same operation id with identical draft text succeeds without writing anything, so a
        // repeated request changes nothing; a different draft under that id is refused.
        if (find.text(0).value_or("") == text) return operation_id;  // the same creation again
        return message_error(kOperationUsedText);
    }
    cards::Stmt keep = PV_TRY(db.prepare("INSERT INTO routine_creations VALUES(?1,?2)"));
    keep.bind(1, std::string_view(operation_id)).bind(2, std::string_view(text));
    PV_TRY(keep.run());
    // A new routine starts at revision 1, enabled, with now as its changed time.
    cards::Stmt add = PV_TRY(db.prepare("INSERT INTO routines VALUES(?1,1,?2,1,?3)"));
    add.bind(1, std::string_view(operation_id))
        .bind(2, std::string_view(text))
        .bind(3, to_millis(store.now()));
    PV_TRY(add.run());
    PV_TRY(tx.commit());
    return operation_id;
}

pv::Status change(RoutineStore& store, const std::string& id, std::int64_t revision, std::string_view word) {
    auto [lock, db] = store.lock();
    std::int64_t changed_rows = 0;
    // Enable and pause both bump the revision and the changed time. A scheduler window then starts
    // at the change, so occurrences before a re-enable are not taken.
    if (word == "enable" || word == "pause") {
        cards::Stmt up = PV_TRY(db.prepare(
            "UPDATE routines SET enabled=?3,revision=revision+1,changed=?4 WHERE id=?1 AND revision=?2"));
        up.bind(1, std::string_view(id))
            .bind(2, revision)
            .bind(3, std::int64_t{word == "enable" ? 1 : 0})
            .bind(4, to_millis(store.now()));
        changed_rows = PV_TRY(up.run());
    } else if (word == "delete") {
        cards::Stmt del = PV_TRY(db.prepare("DELETE FROM routines WHERE id=?1 AND revision=?2"));
        del.bind(1, std::string_view(id)).bind(2, revision);
        // Only the routine row is removed; the schema has no foreign key, so its routine_runs rows
        // remain.
        changed_rows = PV_TRY(del.run());
    } else {
        return message_error(kUnknownActionText);
    }
    // An unmatched id and a moved revision both report as stale.
    if (changed_rows == 0) return message_error(kStaleChangeText);
    return pv::ok();
}

// [SECTION] List

pv::Result<std::vector<RoutineRow>> read_rows(RoutineStore& store) {
    std::vector<RoutineRow> rows;
    auto [lock, db] = store.lock();
    cards::Stmt q =
        PV_TRY(db.prepare("SELECT id,revision,draft,enabled,changed FROM routines ORDER BY changed DESC"));
    while (PV_TRY(q.step())) {
        RoutineRow row;
        row.id = q.text(0).value_or("");
        row.revision = q.int64(1);
        auto draft = model::Draft::from_json_text(q.text(2).value_or(""));
        // A draft that does not parse keeps its row, with draft_error set, instead of failing the
        // whole read.
        if (draft.ok())
            row.draft = std::move(*draft);
        else
            row.draft_error = draft.error().full_text();
        row.enabled = q.int64(3) != 0;
        row.changed = q.int64(4);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string rfc3339_utc(Instant t) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(t);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
    std::string out = date::format("%Y-%m-%dT%H:%M:%S", secs);
    // Whole seconds get no fraction. Otherwise the fraction keeps 3, 6 or 9 digits: 500000000 ns
    // gives ".500", 123456000 ns gives ".123456" and 7 ns gives ".000000007".
    if (ns != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(ns));
        std::string frac(digits);
        if (ns % 1'000'000 == 0)
            frac.resize(4);
        else if (ns % 1000 == 0)
            frac.resize(7);
        out += frac;
    }
    return out + "+00:00";
}

namespace {

// The first occurrence later than `now` on today's local date or the next 14.
std::optional<Instant> next_run(const model::Draft& draft, const date::time_zone* zone, Instant now) {
    // Fifteen local dates are searched, today and the next 14. A date whose time does not exist
    // yields none and is passed.
    const date::local_days today = std::chrono::floor<date::days>(zone->to_local(now));
    for (int i = 0; i <= 14; ++i) {
        auto at = occurrence_at(draft, zone, today + date::days(i));
        // Only strictly later instants count, so an occurrence exactly at now is not the next run.
        if (at && *at > now) return at;
    }
    return std::nullopt;
}

pv::Result<Sorted> last_run(cards::Db& db, const std::string& id) {
    cards::Stmt q =
        PV_TRY(db.prepare("SELECT id,state,launch,message,admitted FROM routine_runs WHERE routine=?1 ORDER "
                          "BY admitted DESC LIMIT 1"));
    q.bind(1, std::string_view(id));
    // A routine with no run yet gets a null lastRun.
    if (!PV_TRY(q.step())) return Sorted(nullptr);
    auto opt = [](const std::optional<std::string>& t) { return t ? Sorted(*t) : Sorted(nullptr); };
    Sorted run = Sorted::object();
    run["id"] = q.text(0).value_or("");
    run["state"] = q.text(1).value_or("");
    run["launch"] = opt(q.text(2));
    run["message"] = opt(q.text(3));
    // `at` is the admission time in stored milliseconds.
    run["at"] = q.int64(4);
    return run;
}

}  // namespace

pv::Result<Sorted> list(RoutineStore& store) {
    const std::vector<RoutineRow> rows = PV_TRY(read_rows(store));
    // One `now` serves every routine in the list.
    const Instant now = store.now();
    Sorted items = Sorted::array();
    for (const RoutineRow& row : rows) {
        Sorted item = Sorted::object();
        item["id"] = row.id;
        item["revision"] = row.revision;
        item["enabled"] = row.enabled;
        item["changed"] = row.changed;
        // nextRun stays null for paused routines, failed checks, unreadable drafts and routines
        // with no occurrence in the searched dates.
        item["nextRun"] = nullptr;
        if (row.draft) {
            item["draft"] = row.draft->serialize();
            auto checked = validate_draft(*row.draft);
            if (checked.ok()) {
                item["error"] = nullptr;
                if (row.enabled) {
                    if (auto at = next_run(*row.draft, *checked, now)) item["nextRun"] = rfc3339_utc(*at);
                }
            } else {
                item["error"] = checked.error().message;
            }
        } else {
            item["draft"] = nullptr;
            item["error"] = std::string(kUnreadableDraftText) + ": " + row.draft_error;
        }
        {
            // The lock is taken per routine, only for its last-run query, because read_rows
            // released its own lock on return.
            auto [lock, db] = store.lock();
            item["lastRun"] = PV_TRY(last_run(db, row.id));
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace routines
