#include "sqlite/read_only.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>

#include "common/json/reader.h"
#include "common/percent_encode.h"
#include "common/utf8.h"

namespace sqlite {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNotReadOnly = "Agent queries must be read-only";
constexpr const char* kOverLimit = "Agent database query exceeded its limit";
constexpr const char* kNotOne = "Agent queries must be one statement";
constexpr const char* kBadParams = "Agent query parameters do not match the statement";
constexpr const char* kTooLarge = "Agent database response exceeds 16 MB";
constexpr const char* kBadPath = "Agent database path is not valid text";

// The database header's bytes 18 and 19 (write and read version) are 2 for a
// database in write-ahead-log mode.
constexpr std::size_t kHeaderBytes = 20;

// Closes the connection and its statement however the call ends.
struct Connection {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    ~Connection() {
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }
};

// The clock check the progress handler runs.
struct Deadline {
    Clock::time_point end;
    bool passed = false;
};

int check_deadline(void* arg) {
    auto* d = static_cast<Deadline*>(arg);
    if (Clock::now() >= d->end) d->passed = true;
    return d->passed ? 1 : 0;  // non-zero interrupts the statement
}

pv::Error sqlite_error(sqlite3* db) {
    return pv::Error(db != nullptr ? sqlite3_errmsg(db) : "out of memory opening the database");
}

bool only_white_space(const char* s) {
    for (; s != nullptr && *s != '\0'; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '\f' && *s != '\v') return false;
    return true;
}

int bind(sqlite3_stmt* stmt, int at, const Param& p) {
    if (std::holds_alternative<std::int64_t>(p))
        return sqlite3_bind_int64(stmt, at, static_cast<sqlite3_int64>(std::get<std::int64_t>(p)));
    if (std::holds_alternative<std::string>(p)) {
        const std::string& s = std::get<std::string>(p);
        if (s.size() > static_cast<std::size_t>(INT_MAX)) return SQLITE_TOOBIG;
        return sqlite3_bind_text(stmt, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    return sqlite3_bind_null(stmt, at);
}

// One column of the current row; adds the bytes of a text or blob to `bytes`.
pv::json::Value column_value(sqlite3_stmt* stmt, int col, std::uint64_t& bytes) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: return pv::json::Value::i64(sqlite3_column_int64(stmt, col));
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, col);
            return std::isfinite(d) ? pv::json::Value::f64(d) : pv::json::Value();
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // Text first when it is text, so SQLite converts nothing.
            const bool text = sqlite3_column_type(stmt, col) == SQLITE_TEXT;
            const void* data = text ? static_cast<const void*>(sqlite3_column_text(stmt, col))
                                    : sqlite3_column_blob(stmt, col);
            const int n = sqlite3_column_bytes(stmt, col);
            if (data == nullptr || n <= 0) return pv::json::Value::string("");
            bytes += static_cast<std::uint64_t>(n);
            return pv::json::Value::string(pv::utf8_lossy(
                std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(n))));
        }
        default: return pv::json::Value();
    }
}

// The database's address as an SQLite URI ("file://" and the absolute path,
// every byte other than letters, digits and "/._~-" percent-encoded), so
// that no character of a file name is read as a URI parameter.
std::string database_uri(const std::filesystem::path& db, bool immutable) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(db, ec);
    if (ec) absolute = db;
    std::string uri = "file://" + pv::percent_encode(absolute.native(), "/._~-");
    uri += "?mode=ro";
    if (immutable) uri += "&immutable=1";
    return uri;
}

// Whether the database at `db` is in write-ahead-log mode while its "-wal" or
// "-shm" file is missing. SQLite would create both even for a read-only
// connection; such a database is read as it stands on disk instead.
//
// The header is read through SQLite's own descriptor of the file (an
// immutable connection, which takes no locks), never through one of ours:
// closing any descriptor of a file drops every POSIX lock the process holds
// on it, the SQLite locks of another thread's connection to the same file
// too, while SQLite keeps its descriptor open as long as such locks remain.
bool wal_files_missing(const std::filesystem::path& db) {
    Connection c;
    if (sqlite3_open_v2(database_uri(db, true).c_str(), &c.db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        return false;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(c.db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return false;
    char header[kHeaderBytes] = {};
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
    if (header[18] != 2 || header[19] != 2) return false;
    std::error_code ec;
    const bool wal = std::filesystem::exists(db.native() + "-wal", ec);
    const bool shm = std::filesystem::exists(db.native() + "-shm", ec);
    return !wal || !shm;
}

}  // namespace

pv::Result<std::vector<pv::json::Value>> open_read_only(const std::filesystem::path& db, std::string_view sql,
                                                        std::span<const Param> params, const Limits& limits) {
    Deadline deadline{Clock::now() + limits.time_limit};
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) return pv::Error(kNotOne);
    const std::string& native = db.native();
    if (native.find('\0') != std::string::npos || !pv::json::valid_utf8(native)) return pv::Error(kBadPath);

    Connection c;
    const std::string uri = database_uri(db, wal_files_missing(db));
    if (sqlite3_open_v2(uri.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK)
        return sqlite_error(c.db);
    sqlite3_busy_timeout(c.db, static_cast<int>(limits.busy_timeout.count()));
    sqlite3_limit(c.db, SQLITE_LIMIT_LENGTH,
                  static_cast<int>(std::min<std::uint64_t>(limits.max_bytes, INT_MAX)));
    // The file belongs to another program: its schema runs no functions with
    // side effects, and nothing may corrupt it even by mistake.
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_progress_handler(c.db, limits.check_every, check_deadline, &deadline);

    const char* tail = nullptr;
    if (sqlite3_prepare_v2(c.db, sql.data(), static_cast<int>(sql.size()), &c.stmt, &tail) != SQLITE_OK) {
        if (deadline.passed) return pv::Error(kOverLimit);
        return sqlite_error(c.db);
    }
    const char* end = sql.data() + sql.size();
    if (c.stmt == nullptr ||
        !only_white_space(std::string(tail, static_cast<std::size_t>(end - tail)).c_str()))
        return pv::Error(kNotOne);
    if (sqlite3_stmt_readonly(c.stmt) == 0) return pv::Error(kNotReadOnly);
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(c.stmt)) != params.size())
        return pv::Error(kBadParams);
    for (std::size_t i = 0; i < params.size(); ++i)
        if (bind(c.stmt, static_cast<int>(i + 1), params[i]) != SQLITE_OK) return sqlite_error(c.db);

    const int columns = sqlite3_column_count(c.stmt);
    std::vector<std::string> names;
    for (int col = 0; col < columns; ++col) {
        const char* name = sqlite3_column_name(c.stmt, col);
        names.push_back(name != nullptr ? pv::utf8_lossy(std::string_view(name)) : std::string());
    }

    std::vector<pv::json::Value> rows;
    std::uint64_t bytes = 0;
    for (;;) {
        const int rc = sqlite3_step(c.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            if (deadline.passed) return pv::Error(kOverLimit);
            return sqlite_error(c.db);
        }
        if (rows.size() >= limits.max_rows || Clock::now() >= deadline.end) return pv::Error(kOverLimit);
        std::vector<pv::json::Member> members;
        members.reserve(names.size());
        for (int col = 0; col < columns; ++col) {
            members.push_back(
                pv::json::Member{names[static_cast<std::size_t>(col)], column_value(c.stmt, col, bytes), {}});
            if (bytes > limits.max_bytes) return pv::Error(kTooLarge);
        }
        rows.push_back(pv::json::Value::object(std::move(members)));
    }
    return rows;
}

}  // namespace sqlite
