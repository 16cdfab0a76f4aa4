#include "cards/cards_db.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>

#include "common/folders.h"
#include "platform/support.h"

namespace cards {

const char* const kSchema =
    "PRAGMA journal_mode=WAL;\n"
    "PRAGMA foreign_keys=ON;\n"
    "CREATE TABLE IF NOT EXISTS launches(\n"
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
    "CREATE TABLE IF NOT EXISTS cards(\n"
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
    "CREATE INDEX IF NOT EXISTS cards_launch ON cards(launch, created);\n";

// [SECTION] Files

std::filesystem::path cards_dir(const std::filesystem::path& support_dir) { return support_dir / "cards"; }
std::filesystem::path keys_dir(const std::filesystem::path& support_dir) {
    return cards_dir(support_dir) / "keys";
}
std::filesystem::path db_path(const std::filesystem::path& support_dir) {
    return cards_dir(support_dir) / "cards.db";
}

pv::Status ensure_cards_folders(const std::filesystem::path& support_dir) {
    PV_TRY(pv::ensure_private_dir(cards_dir(support_dir)));
    PV_TRY(pv::ensure_private_dir(keys_dir(support_dir)));
    return pv::ok();
}

namespace {

// The files SQLite keeps beside the database.
constexpr const char* kLogSuffixes[] = {"-wal", "-shm"};

// Gives an existing file mode 0600, by name: a link or anything but a plain
// file is refused, a missing file is left alone.
pv::Status make_private_if_there(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return pv::ok();
        return pv::Error::from_errno("reading \"" + path.string() + "\"");
    }
    if (S_ISLNK(st.st_mode)) return pv::Error("\"" + path.string() + "\" is a symbolic link");
    if (!S_ISREG(st.st_mode)) return pv::Error("\"" + path.string() + "\" is not a file");
    if ((st.st_mode & 07777) != 0600 && ::chmod(path.c_str(), 0600) != 0)
        return pv::Error::from_errno("setting the mode of \"" + path.string() + "\"");
    return pv::ok();
}

// Makes the database file, or sets an existing one and its log files, mode
// 0600 before SQLite opens it; SQLite gives new log files the database's
// mode. Opens no descriptor of any of them (see open_db): the file is made
// with mknod and its mode set by name.
pv::Status make_private_files(const std::filesystem::path& path) {
    if (::mknod(path.c_str(), S_IFREG | 0600, 0) != 0 && errno != EEXIST)
        return pv::Error::from_errno("creating \"" + path.string() + "\"");
    PV_TRY(make_private_if_there(path));
    for (const char* suffix : kLogSuffixes) PV_TRY(make_private_if_there(path.string() + suffix));
    return pv::ok();
}

bool is_file_path(const std::string& name) { return name != ":memory:" && name.rfind("file:", 0) != 0; }

}  // namespace

// The one place the engine opens an SQLite file of its own. Nothing else in
// the process may open cards.db, its -wal or its -shm, not even for a moment
// to read or test it: SQLite's locks are POSIX record locks, and closing any
// descriptor of a file drops every such lock the process holds on it, those
// of its live connections too. Another program's connection would then take
// itself for the last one, fold the log into the file and delete it, and this
// process would go on writing into a removed log that is lost when it ends.
// So the file is prepared by name only, and SQLite alone opens it.
pv::Result<Db> open_db(const std::filesystem::path& path) {
    const std::string name = path.string();
    const std::string context = "opening " + name;
    if (is_file_path(name)) {
        pv::Status made = make_private_files(path);
        if (!made.ok()) return std::move(made).error().context(context);
    }
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &handle, kOpenFlags, nullptr);
    Db db(handle);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        return pv::Error(std::move(message)).context(context);
    }
    return db;
}

pv::Result<std::shared_ptr<CardStore>> open_store(const std::filesystem::path& path, Clock clock,
                                                  computer::AppAccessGate* gate) {
    Db db = PV_TRY(open_db(path));
    PV_TRY(db.set_busy_timeout(kBusyTimeoutMs));
    PV_TRY(db.exec(kSchema));
    return std::make_shared<CardStore>(std::move(db), std::move(clock), gate);
}

// [SECTION] The store

CardStore::CardStore(Db db, Clock clock, computer::AppAccessGate* gate)
    : db_(std::move(db)),
      clock_(clock ? std::move(clock) : Clock(platform::unix_millis)),
      gate_(gate ? gate : &computer::gate()) {}

CardStore::Locked CardStore::lock() { return Locked{std::unique_lock(store_mu_), db_}; }

std::int64_t CardStore::now() const {
    const std::uint64_t ms = clock_();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(ms > kMax ? kMax : ms);
}

std::uint64_t CardStore::change_count() const {
    std::lock_guard lock(change_mu_);
    return changes_;
}

std::uint64_t CardStore::wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(change_mu_);
    change_cv_.wait_for(lock, timeout, [&] { return changes_ != seen; });
    return changes_;
}

void set_notifier(CardStore& store, std::function<void()> callback) {
    std::function<void()> old;
    {
        std::lock_guard lock(store.notify_mu_);
        old = std::exchange(store.notifier_, std::move(callback));
    }
}

void notify_changed(CardStore& store) {
    std::lock_guard lock(store.notify_mu_);
    if (store.notifier_) store.notifier_();
}

void wake_waiters(CardStore& store) {
    {
        std::lock_guard lock(store.change_mu_);
        ++store.changes_;
    }
    store.change_cv_.notify_all();
}

// [SECTION] The published store

namespace {

std::mutex g_slot_mu;
std::shared_ptr<CardStore> g_slot;  // guarded by g_slot_mu; set at most once

}  // namespace

bool publish_store(std::shared_ptr<CardStore> store) {
    std::lock_guard lock(g_slot_mu);
    if (g_slot || !store) return false;
    g_slot = std::move(store);
    return true;
}

std::shared_ptr<CardStore> published_store() {
    std::lock_guard lock(g_slot_mu);
    return g_slot;
}

}  // namespace cards
