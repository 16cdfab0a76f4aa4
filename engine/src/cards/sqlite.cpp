#include "cards/sqlite.h"

#include <sqlite3.h>

#include <climits>
#include <condition_variable>
#include <mutex>

namespace cards {

// [SECTION] Open connections

namespace {

constexpr const char* kClosed = "no database connection";

struct OpenCount {
    std::mutex mu;
    std::condition_variable cv;
    int open = 0;  // guarded by mu
};

OpenCount& open_count() {
    static OpenCount* count = new OpenCount();  // never destroyed: threads may outlive main
    return *count;
}

void count_open(int by) {
    OpenCount& c = open_count();
    std::lock_guard lock(c.mu);
    c.open += by;
    c.cv.notify_all();
}

}  // namespace

int open_connections() {
    OpenCount& c = open_count();
    std::lock_guard lock(c.mu);
    return c.open;
}

bool wait_connections_closed(std::chrono::steady_clock::time_point deadline, int left) {
    OpenCount& c = open_count();
    std::unique_lock lock(c.mu);
    return c.cv.wait_until(lock, deadline, [&] { return c.open <= left; });
}

// [SECTION] Db

Db::Db(sqlite3* handle) : handle_(handle) {
    if (handle_) count_open(1);
}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Db::~Db() { close(); }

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
    if (rc == SQLITE_OK) return pv::ok();
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return pv::Error(std::move(message));
}

pv::Result<Stmt> Db::prepare(std::string_view sql) {
    if (!handle_) return pv::Error(kClosed);
    if (sql.size() > INT_MAX) return pv::Error("statement too long");
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return pv::Error(message());
    }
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
    other.stmt_ = nullptr;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

void Stmt::note(int rc) {
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
    note(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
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
    if (bind_error_ != 0) return pv::Error(sqlite3_errstr(bind_error_));
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return pv::Error(sqlite3_errmsg(db_));
}

pv::Result<std::int64_t> Stmt::run() {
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
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
}

std::optional<std::vector<std::uint8_t>> Stmt::blob(int column) const {
    if (is_null(column)) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!bytes) return std::vector<std::uint8_t>();
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace cards
