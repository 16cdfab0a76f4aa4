/*
 * Wraps SQLite connections and statements in move-only owners. Db closes its handle when destroyed
 * and keeps a process-wide count of open connections, which shutdown waits on. Stmt comes from
 * Db::prepare: binds are chained, the first bind failure is held until step, and columns are read
 * after a step gives a row. Every write result feeds a shared state that logs only the change into
 * refusing writes and the first success after it.
 */
#include "cards/sqlite.h"

#include <sqlite3.h>

#include <climits>
#include <condition_variable>
#include <mutex>

#include "runtime/event_writer.h"

namespace cards {

// [SECTION] Open connections

namespace {

// Every Db call made after close, or on a default-constructed Db, fails with this text.
constexpr const char* kClosed = "no database connection";

// The count changes under mu, and each change notifies cv so that wait_connections_closed rechecks
// its limit.
struct OpenCount {
    std::mutex mu;
    std::condition_variable cv;
    int open = 0;  // guarded by mu
};

OpenCount& open_count() {
    static OpenCount* count = new OpenCount();  // never destroyed: threads may outlive main
    return *count;
}

// Called with +1 when a Db takes a handle and -1 when it closes one. notify_all wakes every
// waiter, since each one may have a different limit.
void count_open(int by) {
    OpenCount& c = open_count();
    std::lock_guard lock(c.mu);
    c.open += by;
    c.cv.notify_all();
}

}  // namespace

// [SECTION] Refused writes

namespace {

// Whether writes are being refused now (a full disk, an I/O error, a file
// made read-only), and how many were since the first. Only the first refusal
// and the first write that works again are logged, not every one between.
struct WriteHealth {
    std::mutex mu;
    bool refusing = false;
    std::uint64_t refused = 0;
};

WriteHealth& write_health() {
    static WriteHealth* health = new WriteHealth();  // never destroyed: threads may outlive main
    return *health;
}

// Only the low byte is checked, so extended codes such as SQLITE_IOERR_WRITE count as
// SQLITE_IOERR. Constraint or busy errors are not refusals.
bool is_refusal(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY;
}

// Gives only the last path part for the log: "/a/b/cards.db" gives "cards.db". A null handle, or
// an empty name as for a temporary database, gives "the database".
std::string file_name_of(sqlite3* db) {
    const char* path = db ? sqlite3_db_filename(db, "main") : nullptr;
    const std::string_view p = path && *path ? path : "the database";
    const auto slash = p.find_last_of('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Every refusal raises the count, but only the move from working to refusing writes a line.
void write_refused(sqlite3* db, int rc, std::string_view message) {
    if (!is_refusal(rc)) return;
    WriteHealth& h = write_health();
    std::lock_guard lock(h.mu);
    ++h.refused;
    if (h.refusing) return;
    h.refusing = true;
    runtime::log_line("{}: a write was refused ({}); no more refusals are logged until a write works again",
                      file_name_of(db), message);
}

// A write that is now in the file: its own transaction, or a COMMIT.
void write_worked(sqlite3* db) {
    // Inside an open transaction nothing is in the file yet, so only autocommit mode counts as a
    // write that worked. That means a lone statement or the COMMIT that ends a transaction.
    if (!db || sqlite3_get_autocommit(db) == 0) return;
    WriteHealth& h = write_health();
    std::lock_guard lock(h.mu);
    if (!h.refusing) return;
    runtime::log_line("{}: writes work again, after {} refused", file_name_of(db), h.refused);
    h.refusing = false;
    h.refused = 0;
}

}  // namespace

int open_connections() {
    OpenCount& c = open_count();
    std::lock_guard lock(c.mu);
    return c.open;
}

// The predicate form handles spurious wakeups and gives its own result at the deadline.
// stop_service passes 1 so that the store's own connection, which it closes afterwards, is not
// waited for.
bool wait_connections_closed(std::chrono::steady_clock::time_point deadline, int left) {
    OpenCount& c = open_count();
    std::unique_lock lock(c.mu);
    return c.cv.wait_until(lock, deadline, [&] { return c.open <= left; });
}

// [SECTION] Db

Db::Db(sqlite3* handle) : handle_(handle) {
    // A null handle, as from a failed open, is not counted.
    if (handle_) count_open(1);
}

// The current connection is closed first, lowering the count. The taken handle stays open, so the
// count needs no change for it.
Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Db::~Db() { close(); }

// This is safe to call twice. sqlite3_close_v2 postpones the real close while statements are still
// unfinalized, but the count drops at once.
void Db::close() {
    if (!handle_) return;
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    count_open(-1);
}

pv::Status Db::exec(const char* sql) {
    if (!handle_) return pv::Error(kClosed);
    char* err = nullptr;
    const int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, &err);
    if (rc == SQLITE_OK) {
        write_worked(handle_);
        return pv::ok();
    }
    // SQLite allocates the exec message, so it is copied and then freed with sqlite3_free.
    // sqlite3_errstr gives generic text when there is no message.
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    write_refused(handle_, sqlite3_extended_errcode(handle_), message);
    return pv::Error(std::move(message));
}

pv::Result<Stmt> Db::prepare(std::string_view sql) {
    if (!handle_) return pv::Error(kClosed);
    // sqlite3_prepare_v2 takes an int length, so a longer statement would overflow the cast below.
    if (sql.size() > INT_MAX) return pv::Error("statement too long");
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // On failure stmt is usually null, and finalizing null does nothing.
        sqlite3_finalize(stmt);
        return pv::Error(message());
    }
    // The Stmt keeps the raw connection handle for step and for changes, so the Db has to stay
    // open while the Stmt is used.
    return Stmt(handle_, stmt);
}

pv::Status Db::set_busy_timeout(int ms) {
    if (!handle_) return pv::Error(kClosed);
    if (sqlite3_busy_timeout(handle_, ms) != SQLITE_OK) return pv::Error(message());
    return pv::ok();
}

std::int64_t Db::changes() const { return handle_ ? sqlite3_changes64(handle_) : 0; }

std::string Db::message() const { return handle_ ? sqlite3_errmsg(handle_) : kClosed; }

// [SECTION] Stmt

Stmt::Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(other.stmt_), bind_error_(other.bind_error_) {
    // Only stmt_ is cleared, so the moved-from destructor finalizes null, which does nothing.
    other.stmt_ = nullptr;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

// Only the first failed bind is kept; the binds after it still run.
void Stmt::note(int rc) {
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
    note(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be gone after the
    // bind returns.
    note(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Stmt& Stmt::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bind_null(index);
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Stmt& Stmt::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    note(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Stmt& Stmt::bind_null(int index) {
    note(sqlite3_bind_null(stmt_, index));
    return *this;
}

pv::Result<bool> Stmt::step() {
    // A statement with a failed bind is never stepped, so it cannot run with a parameter missing.
    if (bind_error_ != 0) return pv::Error(sqlite3_errstr(bind_error_));
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        // Read-only statements never change the write state. A write that ends inside a
        // transaction is still ignored by write_worked's autocommit check.
        if (sqlite3_stmt_readonly(stmt_) == 0) write_worked(db_);
        return false;
    }
    if (sqlite3_stmt_readonly(stmt_) == 0) write_refused(db_, rc, sqlite3_errmsg(db_));
    return pv::Error(sqlite3_errmsg(db_));
}

pv::Result<std::int64_t> Stmt::run() {
    // Any rows are stepped past and dropped. The count is the connection's last INSERT, UPDATE or
    // DELETE, which is this statement's when it is one.
    while (PV_TRY(step())) {
    }
    return sqlite3_changes64(db_);
}

bool Stmt::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Stmt::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Stmt::optional_int64(int column) const {
    if (is_null(column)) return std::nullopt;
    return int64(column);
}

std::optional<std::string> Stmt::text(int column) const {
    if (is_null(column)) return std::nullopt;
    // The text is fetched before its byte count, so the count matches the UTF-8 form. The size
    // also keeps any embedded null bytes.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
}

std::optional<std::vector<std::uint8_t>> Stmt::blob(int column) const {
    if (is_null(column)) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // A zero-length blob gives a null pointer from SQLite. This returns an empty vector, not none,
    // so it stays different from SQL NULL.
    if (!bytes) return std::vector<std::uint8_t>();
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace cards
