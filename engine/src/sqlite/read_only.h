// Read-only queries on other programs' SQLite databases (an agent's store,
// the Codex app's threads). The file is opened read-only for one query and
// closed again; a query may only read, is stopped after a time limit and
// after a number of rows, and waits only briefly for a lock held by the
// program that owns the file. Outside values go in as bound parameters, never
// into the SQL text.
//
// Threads: each call opens its own connection; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"

namespace sqlite {

// How long and how far one query may run.
struct Limits {
    std::chrono::milliseconds busy_timeout{250};  // wait for another program's lock
    std::chrono::milliseconds time_limit{3000};   // whole call, open included
    std::size_t max_rows = 4096;                  // rows collected; one more fails
    std::uint64_t max_bytes = 16'777'216;         // text and blob bytes of the whole result
    int check_every = 10'000;                     // virtual-machine steps between clock checks
};

// A value bound to a "?" of the statement, in order.
using Param = std::variant<std::nullptr_t, std::int64_t, std::string>;

// The rows of `sql` on the database at `db`: each row an object that maps the
// statement's column names to the row's values (integer; real, a non-finite
// one as null; text and blob as text with ill-formed UTF-8 replaced; null),
// in the order the statement returns them.
//
// The file is opened read-only and never created, nor are its journal files:
// a write-ahead-log database whose "-wal" or "-shm" file is missing (its
// owner is not running) is read as it stands on disk, without locks. No
// value SQLite handles may exceed `max_bytes`. Only SQLite ever opens the
// file, even to read its header: closing a descriptor of our own would drop
// the locks of every other connection of this process to it.
//
// Fails with "Agent queries must be read-only" for a statement that could
// write, "Agent database query exceeded its limit" past `max_rows` rows or the
// time limit, "Agent database response exceeds 16 MB" when the result's text
// and blob bytes pass `max_bytes`, "Agent queries must be one statement" for
// an empty text or a second statement, "Agent query parameters do not match
// the statement" when `params` does not fill the statement's parameters
// exactly, "Agent database path is not valid text" for a path that is not
// UTF-8 or holds a NUL, and with SQLite's own sentence for every other
// failure (no such file, a lock held past the busy time-out, a file that is
// no database, no such table).
pv::Result<std::vector<pv::json::Value>> open_read_only(const std::filesystem::path& db, std::string_view sql,
                                                        std::span<const Param> params = {},
                                                        const Limits& limits = {});

}  // namespace sqlite
