// pv_sqlite_reader DB SQL [HOLD_MS]: reads a database from outside the engine
// as the sqlite3 shell, a backup tool or a person would. It opens DB
// read-write (as the shell does), runs SQL and prints each row on a line of
// its own, its columns joined by "|", keeps the connection HOLD_MS
// milliseconds longer (0 by default) and closes it. Exits 0, or 1 with
// SQLite's message on standard error.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pv_sqlite_reader DB SQL [HOLD_MS]\n");
        return 2;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(db, argv[2], -1, &stmt, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string line;
            for (int col = 0; col < sqlite3_column_count(stmt); ++col) {
                const auto* text = sqlite3_column_text(stmt, col);
                if (col > 0) line += '|';
                if (text != nullptr) line += reinterpret_cast<const char*>(text);
            }
            std::printf("%s\n", line.c_str());
            rc = SQLITE_OK;
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_finalize(stmt);
    }
    if (rc != SQLITE_OK)
        std::fprintf(stderr, "pv_sqlite_reader: %s\n", db ? sqlite3_errmsg(db) : "no memory");
    if (argc == 4) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
