/*
 * Keeps the app-access hold and the per-operation receipts in two tables of cards.db, and prepares
 * each statement through a helper that first checks its placeholder count. The hold is a single
 * row pinned to id 1 by a CHECK constraint and written by upserts, so setting or clearing it works
 * whether or not the row exists yet. Receipts are inserted once per id, which is their primary
 * key.
 */
#include "control/hold_db.h"

#include <sqlite3.h>

#include "cards/cards_db.h"

namespace control {

// Both tables are created with IF NOT EXISTS, so the batch can run at every open without touching
// stored rows.
const char* const kHoldSchema =
    "CREATE TABLE IF NOT EXISTS computer_hold(id INTEGER PRIMARY KEY CHECK(id=1),held INTEGER NOT NULL);\n"
    "        CREATE TABLE IF NOT EXISTS control_receipts(id TEXT PRIMARY KEY,body TEXT NOT NULL,result TEXT "
    "NOT "
    "NULL);";

namespace {

// The upsert turns a second insert of row 1 into an update, so repeated set or clear calls leave
// exactly one row.
constexpr const char* kSetHeld = "INSERT INTO computer_hold VALUES(1,1) ON CONFLICT(id) DO UPDATE SET held=1";
constexpr const char* kClearHeld =
    "INSERT INTO computer_hold VALUES(1,0) ON CONFLICT(id) DO UPDATE SET held=0";

// Prepares `sql` and checks that it takes `parameters` values.
pv::Result<cards::Stmt> prepare(cards::Db& db, std::string_view sql, int parameters) {
    // The count is read from a statement of our own: Stmt keeps its handle.
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &probe, nullptr) !=
        SQLITE_OK)
        return pv::Error(db.message());
    const int count = sqlite3_bind_parameter_count(probe);
    sqlite3_finalize(probe);
    // A mismatch fails before the real statement is prepared; for example, the receipt insert with
    // ?1 to ?3 passes only when 3 is expected.
    if (count != parameters)
        return pv::Error("the statement takes " + std::to_string(count) + " values, not " +
                         std::to_string(parameters));
    return db.prepare(sql);
}

pv::Status run_fixed(cards::Db& db, const char* sql) {
    cards::Stmt stmt = PV_TRY(prepare(db, sql, 0));
    PV_TRY(stmt.run());
    return pv::ok();
}

}  // namespace

// The folders must exist before the open, and the busy timeout is set before the batch so the
// schema statements wait for other connections' locks instead of failing at once.
pv::Result<cards::Db> open_hold_db(const std::filesystem::path& support_dir) {
    PV_TRY(cards::ensure_cards_folders(support_dir));
    cards::Db db = PV_TRY(cards::open_db(cards::db_path(support_dir)));
    PV_TRY(db.set_busy_timeout(cards::kBusyTimeoutMs));
    PV_TRY(db.exec(kHoldSchema));
    return db;
}

pv::Result<bool> read_held(cards::Db& db) {
    cards::Stmt stmt = PV_TRY(prepare(db, "SELECT held FROM computer_hold WHERE id=1", 0));
    // The step tells whether a row came back; when there is no row, the hold is read as not held.
    const bool row = PV_TRY(stmt.step());
    // Anything but 0 (a text, another number) reads as held.
    return row && stmt.text(0).value_or("") != "0";
}

pv::Status set_held(cards::Db& db) { return run_fixed(db, kSetHeld); }

pv::Status clear_held(cards::Db& db) { return run_fixed(db, kClearHeld); }

pv::Result<std::optional<Receipt>> find_receipt(cards::Db& db, std::string_view id) {
    cards::Stmt stmt = PV_TRY(prepare(db, "SELECT body,result FROM control_receipts WHERE id=?1", 1));
    stmt.bind(1, id);
    const bool row = PV_TRY(stmt.step());
    // A missing receipt is a success with an empty optional, which keeps it apart from a query
    // error.
    if (!row) return std::optional<Receipt>();
    // A null column is read as empty text.
    return std::optional<Receipt>(Receipt{stmt.text(0).value_or(""), stmt.text(1).value_or("")});
}

pv::Status store_receipt(cards::Db& db, std::string_view id, const Receipt& receipt) {
    // Because the id is the primary key, a second receipt for the same id fails here instead of
    // replacing the first.
    cards::Stmt stmt = PV_TRY(prepare(db, "INSERT INTO control_receipts VALUES(?1,?2,?3)", 3));
    stmt.bind(1, id).bind(2, std::string_view(receipt.body)).bind(3, std::string_view(receipt.result));
    PV_TRY(stmt.run());
    return pv::ok();
}

}  // namespace control
