// cards.db: where it lives, how it is opened, its schema, and the store
// object's signals.
#include "cards/cards_db.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/run_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Makes a fresh, uniquely named directory under the system temp directory, and on destruction
// removes it with everything inside it. The error_code overload of remove_all means a failed
// cleanup never throws from the destructor.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "pv-cards-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the string's own storage
        // is passed, not a copy.
        path = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// lstat is used so that a symbolic link reports its own mode, not its target's. A missing path
// yields 0. Masking with 07777 keeps only the permission, setuid, setgid and sticky bits, so
// results compare directly against values such as 0600.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The schema as `sqlite3 cards.db .schema` prints it.
constexpr const char* kExpectedSchema =
    "CREATE TABLE launches(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  key BLOB NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  cwd TEXT NOT NULL,\n"
    "  title TEXT NOT NULL,\n"
    "  session TEXT,\n"
    "  agent TEXT,\n"
    "  tools INTEGER NOT NULL DEFAULT 0,\n"
    "  created INTEGER NOT NULL,\n"
    "  ended INTEGER,\n"
    "  status TEXT,\n"
    "  steps TEXT,\n"
    "  revision INTEGER NOT NULL DEFAULT 1\n"
    ");\n"
    "CREATE TABLE cards(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  launch TEXT NOT NULL REFERENCES launches(id) ON DELETE CASCADE,\n"
    "  kind TEXT NOT NULL,\n"
    "  body TEXT NOT NULL,\n"
    "  state TEXT NOT NULL,\n"
    "  answer TEXT,\n"
    "  answered_by TEXT,\n"
    "  created INTEGER NOT NULL,\n"
    "  resolved INTEGER,\n"
    "  delivered INTEGER,\n"
    "  lease INTEGER,\n"
    "  expires INTEGER,\n"
    "  revision INTEGER NOT NULL DEFAULT 1\n"
    ");\n"
    "CREATE INDEX cards_launch ON cards(launch, created);\n";

// The schema text read back from the database, one statement a line as the
// sqlite3 shell's .schema gives it.
std::string schema_of(cards::Db& db) {
    // Rowid order lists statements in the order they were created. Rows with null sql, such as the
    // automatic indexes behind PRIMARY KEY, are skipped, as .schema skips them.
    auto stmt = db.prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
    EXPECT_TRUE(stmt.ok());
    std::string out;
    while (*stmt->step()) out += stmt->text(0).value_or("") + ";\n";
    return out;
}

// Runs a query expected to give at least one row and returns column 0 of the first row as text, or
// an empty string for NULL. It is also used for plain SELECTs such as COUNT(*).
std::string pragma(cards::Db& db, const char* sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(*stmt->step());
    return stmt->text(0).value_or("");
}

// The cards and keys folders must be created owner-only (0700), and the path helpers all derive
// from the support folder given. Once the store has been opened and written, the database and its
// -wal file must be owner read/write only.
TEST(CardsDb, FoldersAndFiles) {
    TempDir tmp;
    const fs::path support = tmp.path / "Vesmark Pyrvane";
    ASSERT_TRUE(cards::ensure_cards_folders(support).ok());
    EXPECT_EQ(cards::cards_dir(support), support / "cards");
    EXPECT_EQ(cards::keys_dir(support), support / "cards" / "keys");
    EXPECT_EQ(cards::db_path(support), support / "cards" / "cards.db");
    EXPECT_EQ(mode_of(support / "cards"), 0700u);
    EXPECT_EQ(mode_of(support / "cards" / "keys"), 0700u);

    auto store = cards::open_store(cards::db_path(support));
    ASSERT_TRUE(store.ok()) << store.error().full_text();
    {
        // lock() gives a guard together with the connection. The braces release the guard before
        // the file modes are checked.
        auto [lock, db] = (*store)->lock();
        ASSERT_TRUE(db.exec("INSERT INTO launches(id, key, kind, cwd, title, created) "
                            "VALUES('l', x'00', 'claude', '/', 't', 1)")
                        .ok());
    }
    EXPECT_EQ(mode_of(cards::db_path(support)), 0600u);
    EXPECT_EQ(mode_of(support / "cards" / "cards.db-wal"), 0600u);
}

// Files left at 0644 by something else, including the -wal and -shm companions, must be narrowed
// to 0600 by open_db. Empty files are used because SQLite treats a zero-length file as a new
// database.
TEST(CardsDb, ExistingFileIsMadePrivate) {
    TempDir tmp;
    const fs::path path = tmp.path / "cards.db";
    for (const char* name : {"cards.db", "cards.db-wal", "cards.db-shm"}) {
        std::ofstream(tmp.path / name).close();
        fs::permissions(tmp.path / name, fs::perms(0644));
    }
    ASSERT_TRUE(cards::open_db(path).ok());
    for (const char* name : {"cards.db", "cards.db-wal", "cards.db-shm"})
        EXPECT_EQ(mode_of(tmp.path / name), 0600u) << name;
}

TEST(CardsDb, NewFileIsPrivateWhateverTheUmask) {
    // The masks run from none to 0277, which would even strip the owner's write bit. A 0600 result
    // under every one of them shows the mode is set regardless of the umask.
    for (const mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir tmp;
        // The umask is process-wide, so it is put back straight after the open, before an ASSERT
        // can return early and leave it changed.
        const mode_t old = ::umask(mask);
        auto store = cards::open_store(tmp.path / "cards.db");
        ::umask(old);
        ASSERT_TRUE(store.ok()) << store.error().full_text();
        EXPECT_EQ(mode_of(tmp.path / "cards.db"), 0600u);
        EXPECT_EQ(mode_of(tmp.path / "cards.db-wal"), 0600u);
        EXPECT_EQ(mode_of(tmp.path / "cards.db-shm"), 0600u);
    }
}

// Each companion name in turn is made a link to a 0644 file. The open must fail and the target's
// mode must stay 0644, so nothing is chmodded through a link. The last case, a dangling link, must
// fail without creating the file it points to.
TEST(CardsDb, SymbolicLinkIsRefused) {
    for (const char* name : {"cards.db", "cards.db-wal", "cards.db-shm"}) {
        SCOPED_TRACE(name);
        TempDir tmp;
        const fs::path target = tmp.path / "elsewhere";
        std::ofstream(target).close();
        fs::permissions(target, fs::perms(0644));
        fs::create_symlink(target, tmp.path / name);
        EXPECT_FALSE(cards::open_db(tmp.path / "cards.db").ok());
        EXPECT_EQ(mode_of(target), 0644u);
    }
    TempDir tmp;
    fs::create_symlink(tmp.path / "nowhere", tmp.path / "cards.db");
    EXPECT_FALSE(cards::open_db(tmp.path / "cards.db").ok());
    EXPECT_FALSE(fs::exists(tmp.path / "nowhere"));
}

// A directory at the database path is refused, and the top-level message is just "opening" plus
// the path.
TEST(CardsDb, NotAFileIsRefused) {
    TempDir tmp;
    fs::create_directory(tmp.path / "cards.db");
    const auto got = cards::open_db(tmp.path / "cards.db");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "opening " + (tmp.path / "cards.db").string());
}

// The engine opens cards.db more than once (the cards service, the routines
// worker). A later open must leave the locks of the connections before it in
// place: else another program that opens and closes the file takes itself for
// the last connection, deletes the log, and the engine's later writes go to
// a removed file.
TEST(CardsDb, AnotherOpenKeepsTheLocksOfTheConnectionsBefore) {
    TempDir tmp;
    const fs::path path = tmp.path / "cards.db";
    auto first = cards::open_store(path);
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    auto second = cards::open_db(path);
    ASSERT_TRUE(second.ok()) << second.error().full_text();

    // Runs a separate reader program against the same file, so a connection is opened and closed
    // by another process while this one's connections stay open.
    auto outside = [&](const char* sql) {
        return testing_support::run_process({PV_SQLITE_READER_BIN, path.string(), sql});
    };
    const auto read = outside("SELECT count(*) FROM launches");
    EXPECT_EQ(read.status, 0) << read.err;
    // The -wal file must survive the outside program's close, because the first and second
    // connections are still live.
    EXPECT_TRUE(fs::exists(path.string() + "-wal"));
    {
        auto [lock, db] = (*first)->lock();
        ASSERT_TRUE(db.exec("INSERT INTO launches(id, key, kind, cwd, title, created) "
                            "VALUES('l', x'00', 'claude', '/', 't', 1)")
                        .ok());
    }
    // A fresh outside process sees the row written through the first store, so that write reached
    // the file still on disk.
    EXPECT_EQ(outside("SELECT count(*) FROM launches").out, "1\n");
}

TEST(CardsDb, SchemaAsTheShellShowsIt) {
    TempDir tmp;
    const fs::path path = tmp.path / "cards.db";
    auto store = cards::open_store(path);
    ASSERT_TRUE(store.ok()) << store.error().full_text();
    {
        auto [lock, db] = (*store)->lock();
        EXPECT_EQ(schema_of(db), kExpectedSchema);
        EXPECT_EQ(pragma(db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(pragma(db, "PRAGMA foreign_keys"), "1");
        // The batch runs at every start; a second run changes nothing.
        EXPECT_TRUE(db.exec(cards::kSchema).ok());
        EXPECT_EQ(schema_of(db), kExpectedSchema);
    }
    // The sqlite3 shell, where it is installed, shows the same.
    if (access("/usr/bin/sqlite3", X_OK) == 0) {
        const auto ran = testing_support::run_process({"/usr/bin/sqlite3", path.string(), ".schema"});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, kExpectedSchema);
    }
}

// An in-memory database keeps this test off the filesystem. The cascade from launches to cards
// only happens with foreign_keys on.
TEST(CardsDb, DeletingALaunchDeletesItsCards) {
    auto store = cards::open_store(":memory:");
    ASSERT_TRUE(store.ok());
    auto [lock, db] = (*store)->lock();
    ASSERT_TRUE(db.exec("INSERT INTO launches(id, key, kind, cwd, title, created) "
                        "VALUES('l1', x'00', 'codex', '/w', 't', 1);"
                        "INSERT INTO cards(id, launch, kind, body, state, created) "
                        "VALUES('c1', 'l1', 'result', '{}', 'shown', 2);"
                        "DELETE FROM launches WHERE id = 'l1';")
                    .ok());
    EXPECT_EQ(pragma(db, "SELECT COUNT(*) FROM cards"), "0");
    // Defaults of the launches and cards columns.
    ASSERT_TRUE(db.exec("INSERT INTO launches(id, key, kind, cwd, title, created) "
                        "VALUES('l2', x'00', 'codex', '/w', 't', 1);"
                        "INSERT INTO cards(id, launch, kind, body, state, created) "
                        "VALUES('c2', 'l2', 'result', '{}', 'shown', 2);")
                    .ok());
    // Concatenating the two columns lets one call check both defaults at once: tools 0 and
    // revision 1.
    EXPECT_EQ(pragma(db, "SELECT tools || ',' || revision FROM launches"), "0,1");
    EXPECT_EQ(pragma(db, "SELECT revision FROM cards"), "1");
    // A card of an unknown launch is refused.
    EXPECT_EQ(db.exec("INSERT INTO cards(id, launch, kind, body, state, created) "
                      "VALUES('c3', 'nope', 'result', '{}', 'shown', 2)")
                  .error()
                  .message,
              "FOREIGN KEY constraint failed");
}

// A full disk, as SQLite sees it when the file may not grow: the first refused
// write and the first that works again are logged, nothing in between.
TEST(CardsDb, RefusedWritesAreLoggedAtTheirStartAndEnd) {
    TempDir dir;
    auto store = cards::open_store(dir.path / "cards.db");
    ASSERT_TRUE(store.ok()) << store.error().full_text();
    auto [lock, db] = (*store)->lock();
    // Pinning max_page_count to the current page count stops the file from growing. With a
    // 2000-byte title per row, some of the 40 inserts must then be refused.
    const std::string pages = pragma(db, "PRAGMA page_count");
    ASSERT_TRUE(db.exec(("PRAGMA max_page_count = " + pages).c_str()).ok());
    // Each call binds a distinct id "l<i>", so a refusal comes from the lack of space and never
    // from a duplicate primary key.
    const auto insert = [&db = db](int i) {
        auto stmt = db.prepare(
            "INSERT INTO launches(id, key, kind, cwd, title, created) VALUES(?1, x'00', 'codex', '/w', ?2, "
            "1)");
        EXPECT_TRUE(stmt.ok());
        const std::string id = "l" + std::to_string(i), title(2000, 't');
        return stmt->bind(1, std::string_view(id)).bind(2, std::string_view(title)).run();
    };

    // Everything the store writes to stderr from here on is captured, so the log lines can be
    // counted.
    testing::internal::CaptureStderr();
    int refused = 0;
    for (int i = 0; i < 40; ++i) refused += insert(i).ok() ? 0 : 1;
    ASSERT_GE(refused, 2);
    // This is one more refusal after the loop. The recovery line therefore reports refused + 1;
    // for example, 30 refused in the loop gives "after 31 refused".
    EXPECT_EQ(insert(100).error().message, "database or disk is full");
    ASSERT_TRUE(db.exec("PRAGMA max_page_count = 100000").ok());
    // Both of these inserts work, but only the first should log the recovery line.
    EXPECT_TRUE(insert(200).ok());
    EXPECT_TRUE(insert(201).ok());
    const std::string log = testing::internal::GetCapturedStderr();

    const auto count = [&](std::string_view what) {
        std::size_t n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("cards.db: a write was refused (database or disk is full); no more refusals are logged "
                    "until a write works again\n"),
              1u)
        << log;
    EXPECT_EQ(count("cards.db: writes work again, after " + std::to_string(refused + 1) + " refused\n"), 1u)
        << log;
    // Exactly two newlines means the two expected lines are the whole log: no other refusal or
    // recovery was written.
    EXPECT_EQ(count("\n"), 2u) << log;
}

// A missing parent directory makes the open fail. The message names the path, and at least one
// underlying cause is attached beneath it.
TEST(CardsDb, OpenFailureNamesThePath) {
    TempDir tmp;
    const fs::path path = tmp.path / "missing" / "cards.db";
    const auto got = cards::open_db(path);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "opening " + path.string());
    ASSERT_FALSE(got.error().causes.empty());
}

// Pins the open flags to one exact value, so any change to them must update this test as well.
TEST(CardsDb, OpenFlags) { EXPECT_EQ(cards::kOpenFlags, 0x8046); }

// -----------------------------------------------------------------------------
// The store's signals
// -----------------------------------------------------------------------------

TEST(CardStoreSignals, NotifierSlot) {
    // The slot holds one callback, and set_notifier replaces it. The first callback runs once
    // before it is replaced, and the second runs for both later calls.
    auto store = cards::open_store(":memory:");
    ASSERT_TRUE(store.ok());
    cards::CardStore& s = **store;
    cards::notify_changed(s);  // an empty slot does nothing

    int first = 0, second = 0;
    cards::set_notifier(s, [&] { ++first; });
    cards::notify_changed(s);
    cards::set_notifier(s, [&] { ++second; });
    cards::notify_changed(s);
    cards::notify_changed(s);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

// wait_for_change(since, timeout) returns the change count. With no change it returns the same
// count once the timeout runs out. The test expects 1 whichever runs first, the wake or the wait,
// so a wake that lands before the wait begins must not be lost.
TEST(CardStoreSignals, WakeWaiters) {
    auto store = cards::open_store(":memory:");
    ASSERT_TRUE(store.ok());
    cards::CardStore& s = **store;
    EXPECT_EQ(s.change_count(), 0u);
    // Nothing changes: the wait runs out and gives the same count.
    EXPECT_EQ(s.wait_for_change(0, 10ms), 0u);

    std::atomic<std::uint64_t> seen{0};
    // A 60-second timeout is far longer than the wake takes, so reaching 1 shows the wake ended
    // the wait, not the timeout.
    std::thread waiter([&] { seen = s.wait_for_change(0, 60s); });
    cards::wake_waiters(s);
    waiter.join();
    EXPECT_EQ(seen.load(), 1u);
    EXPECT_EQ(s.change_count(), 1u);
}

TEST(CardStoreSignals, PublishedOnce) {
    // The published store is process-wide. This check assumes no earlier test in the same process
    // has published one. After that, null is refused, the first store is accepted, and a later
    // store is refused while the first stays published.
    EXPECT_EQ(cards::published_store(), nullptr);
    auto first = cards::open_store(":memory:");
    auto second = cards::open_store(":memory:");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_FALSE(cards::publish_store(nullptr));
    EXPECT_TRUE(cards::publish_store(*first));
    EXPECT_FALSE(cards::publish_store(*second));
    EXPECT_EQ(cards::published_store(), *first);
}

}  // namespace
