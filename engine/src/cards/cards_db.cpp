#include "cards/cards_db.h"

#include <fcntl.h>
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

// Makes the database file, or sets an existing one, mode 0600 before SQLite
// opens it; SQLite gives its log files the database's mode.
pv::Status make_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return pv::Error::from_errno("opening \"" + path.string() + "\"");
    const int rc = ::fchmod(fd, 0600);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return pv::Error::from_errno("setting the mode of \"" + path.string() + "\"", err);
    return pv::ok();
}

bool is_file_path(const std::string& name) { return name != ":memory:" && name.rfind("file:", 0) != 0; }

}  // namespace

pv::Result<Db> open_db(const std::filesystem::path& path) {
    const std::string name = path.string();
    const std::string context = "opening " + name;
    if (is_file_path(name)) {
        pv::Status made = make_private_file(path);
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
