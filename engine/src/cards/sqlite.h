// A small owner of one SQLite connection and its statements. Outside values
// only ever reach SQL as bound parameters; exec() runs fixed batches.
//
// Threads: a Db and its statements belong to whoever holds the owner's lock;
// the connection is opened without SQLite's own mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace cards {

class Stmt;

// Connections held open by Db objects in this process, now.
int open_connections();
// Waits until at most `left` connections are held by Db objects, at most
// until `deadline`; false when more still were then.
bool wait_connections_closed(std::chrono::steady_clock::time_point deadline, int left = 0);

class Db {
public:
    Db() = default;
    explicit Db(sqlite3* handle);
    Db(Db&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    bool is_open() const { return handle_ != nullptr; }
    sqlite3* handle() const { return handle_; }

    // Closes the connection now; every later call fails with
    // "no database connection" (changes() gives 0).
    void close();

    // Runs a fixed batch of statements (never one built from outside values).
    pv::Status exec(const char* sql);

    // Prepares one statement.
    pv::Result<Stmt> prepare(std::string_view sql);

    // How long a statement waits for another connection's lock.
    pv::Status set_busy_timeout(int ms);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // The connection's last error message.
    std::string message() const;

private:
    sqlite3* handle_ = nullptr;
};

class Stmt {
public:
    Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    // Binds parameter `index` (from 1). A failed bind is reported by the next step.
    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, std::string_view text);
    Stmt& bind(int index, std::optional<std::int64_t> value);
    Stmt& bind(int index, const std::optional<std::string>& text);
    Stmt& bind_blob(int index, std::span<const std::uint8_t> bytes);
    Stmt& bind_null(int index);

    // One step: true when a row is ready, false when the statement is done.
    pv::Result<bool> step();

    // Steps to the end; gives the rows changed.
    pv::Result<std::int64_t> run();

    // Columns of the current row, from 0.
    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;
    std::optional<std::string> text(int column) const;                // none for NULL
    std::optional<std::vector<std::uint8_t>> blob(int column) const;  // none for NULL

private:
    void note(int rc);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int bind_error_ = 0;  // the first failed bind's result code
};

}  // namespace cards
