/*
 * Keeps the launches table and the per-launch key files in step. Admission checks kind and id,
 * then under one hold of the store lock writes a random key to a private file, inserts a row
 * holding only the key's SHA-256 digest, and prunes ended launches past the newest
 * kKeptEndedLaunches along with their key files. Later calls record in that row how the start
 * went, a session on success or a kStartFailedPrefix status on failure, and the sweep reads both
 * to end launches whose session is gone or whose start failed. The overloads without a store use
 * the published store and give nothing, false or an error when there is none.
 */
#include "cards/launch_registry.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "cards/card_store.h"
#include "cards/text_checks.h"
#include "common/private_file.h"
#include "common/random_uuid.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "hooks/engine_copy.h"
#include "model/time.h"
#include "platform/support.h"
#include "pty/client.h"

namespace cards {
namespace {

// The size limit of a launch key file (a key of a few dozen bytes).
constexpr std::uint64_t kMaxLaunchKeyBytes = 4 * 1024;

// 32 bytes of the system's random source as 64 lower-case hex digits.
std::optional<std::string> new_key() {
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop asks for the rest;
    // any other failure gives no key, and admission fails.
    std::uint8_t bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (std::uint8_t b : bytes) {
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 15]);
    }
    return key;
}

// A random version 4 UUID in lower-case hyphenated form.
std::string new_launch_id() {
    // Splits the hex 8-4-4-4-12: "0123456789abcdef0123456789abcdef" gives
    // "01234567-89ab-cdef-0123-456789abcdef".
    const std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

// The word stored in launches.kind; any other kind gets none, and admission refuses it.
std::optional<std::string_view> kind_word(model::AgentKind kind) {
    switch (kind) {
        case model::AgentKind::Claude: return "claude";
        case model::AgentKind::Codex: return "codex";
        case model::AgentKind::Vesmark: return "vesmark";
        default: return std::nullopt;
    }
}

void remove_key_file(const std::filesystem::path& support_dir, std::string_view launch_id) {
    std::error_code ec;
    // Errors, a missing file among them, are ignored.
    std::filesystem::remove(key_file(support_dir, launch_id), ec);
}

// 1 to 64 ASCII letters, digits and "-".
bool sweepable_session(const std::string& name) {
    // The name becomes a file name under pty_dir, so with no "/" or "." allowed it cannot lead out
    // of that folder.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::array<std::uint8_t, 32> key_digest(std::string_view key) { return pv::sha256(key); }

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    // Each byte pair is XORed and ORed into diff, and volatile keeps every step, so a difference
    // does not end the loop early: {1,2} against {1,3} leaves diff at 1.
    volatile std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
    return diff == 0;
}

std::filesystem::path key_file(const std::filesystem::path& support_dir, std::string_view launch_id) {
    return keys_dir(support_dir) / std::string(launch_id);
}

void remove_unfinished_key_files(const std::filesystem::path& support_dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(keys_dir(support_dir), ec), end;
    // A missing or unreadable folder ends the walk at once; failed removals are ignored and the
    // walk goes on.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        // Only hidden files with the temporary suffix go; key files are named by canonical launch
        // id and never begin with a dot.
        if (name.starts_with(".") && name.ends_with(".pyrvane-tmp"))
            std::filesystem::remove(it->path(), ignored);
    }
}

std::string launch_title(std::string_view text) {
    const std::size_t lf = text.find('\n');
    // With no line feed, substr(0, npos) keeps the whole text; the result is clipped to 80
    // characters.
    return model::clip_chars(text.substr(0, lf), 80);
}

std::optional<McpCommand> admit_launch_in(CardStore& store, const std::filesystem::path& support_dir,
                                          const std::string& program, model::AgentKind kind,
                                          const std::filesystem::path& cwd, std::string_view title_text,
                                          const std::optional<std::string>& launch_id) {
    const std::optional<std::string_view> kind_text = kind_word(kind);
    if (!kind_text) return std::nullopt;
    const std::string id = launch_id ? *launch_id : new_launch_id();
    if (!is_canonical_uuid(id)) return std::nullopt;

    std::vector<std::string> pruned;
    {
        // The check, key file, insert and pruning run under one lock hold, so two admissions of
        // the same id cannot both pass the check.
        auto [lock, db] = store.lock();
        {
            auto exists = db.prepare("SELECT 1 FROM launches WHERE id=?1");
            if (!exists.ok()) return std::nullopt;
            exists->bind(1, std::string_view(id));
            auto row = exists->step();
            // A step error or an existing row both refuse, so an id is admitted once.
            if (!row.ok() || *row) return std::nullopt;
        }
        const std::optional<std::string> key = new_key();
        if (!key) return std::nullopt;
        // The row is inserted only after its key file is written, so a listed launch had its key
        // on disk.
        if (!pv::write_private_file(key_file(support_dir, id), *key).ok()) return std::nullopt;

        const auto digest = key_digest(*key);
        auto insert = db.prepare(
            "INSERT INTO launches(id, key, kind, cwd, title, created) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        if (!insert.ok()) return std::nullopt;
        const std::string cwd_text = pv::utf8_lossy(cwd.string());
        const std::string title = launch_title(title_text);
        insert->bind(1, std::string_view(id))
            .bind_blob(2, digest)
            .bind(3, *kind_text)
            .bind(4, std::string_view(cwd_text))
            .bind(5, std::string_view(title))
            .bind(6, store.now());
        if (!insert->run().ok()) return std::nullopt;

        // Ended launches with no card waiting, answered or unconfirmed, newest first; LIMIT -1
        // sets no cap and the offset skips the 200 newest, so with 205 such launches the 5 oldest
        // are pruned.
        auto old = db.prepare(
            "SELECT id FROM launches WHERE ended IS NOT NULL AND NOT EXISTS(SELECT 1 FROM cards WHERE "
            "launch=launches.id AND state IN ('waiting','answered','unconfirmed')) ORDER BY created DESC "
            "LIMIT -1 OFFSET ?1");
        if (!old.ok()) return std::nullopt;
        old->bind(1, kKeptEndedLaunches);
        // All ids are read before any delete, so the table does not change under the running
        // select.
        for (;;) {
            auto row = old->step();
            if (!row.ok()) return std::nullopt;
            if (!*row) break;
            if (auto text = old->text(0)) pruned.push_back(*text);
        }
        for (const std::string& gone : pruned) {
            auto del = db.prepare("DELETE FROM launches WHERE id = ?1");
            if (!del.ok()) return std::nullopt;
            del->bind(1, std::string_view(gone));
            if (!del->run().ok()) return std::nullopt;
            remove_key_file(support_dir, gone);
        }
    }
    // The agent runs the program with "cards-mcp" and the id; read_launch_key finds the key file
    // by that id.
    return McpCommand{id, program, {"cards-mcp", id}};
}

std::optional<McpCommand> admit_launch(model::AgentKind kind, const std::filesystem::path& cwd,
                                       std::string_view title_text,
                                       const std::optional<std::string>& launch_id) {
    std::shared_ptr<CardStore> store = published_store();
    // The kind is checked before the engine path is looked up.
    if (!store || !kind_word(kind)) return std::nullopt;
    auto program = hooks::stable_engine_path();
    if (!program.ok()) return std::nullopt;
    return admit_launch_in(*store, platform::support_dir(), program->string(), kind, cwd, title_text,
                           launch_id);
}

pv::Result<std::string> read_launch_key(const std::filesystem::path& support_dir,
                                        std::string_view launch_id) {
    // Only a canonical id reaches key_file, so the id cannot name a path outside the keys folder.
    if (!is_canonical_uuid(launch_id)) return pv::Error("not a launch id");
    auto text = pv::read_whole_file(key_file(support_dir, launch_id), kMaxLaunchKeyBytes);
    if (!text.ok()) {
        pv::Error e("this launch isn't registered with Pyrvane");
        const pv::Error& why = text.error();
        // With an errno other than EISDIR or EFBIG the cause is the system's text for it;
        // otherwise the reader's own message is kept.
        e.causes.push_back(why.sys_errno != 0 && why.sys_errno != EISDIR && why.sys_errno != EFBIG
                               ? std::error_code(why.sys_errno, std::generic_category()).message()
                               : why.message);
        return e;
    }
    // White space around the key is trimmed before it is returned.
    return std::string(trim_white_space(*text));
}

pv::Result<std::string> read_launch_key(std::string_view launch_id) {
    return read_launch_key(platform::support_dir(), launch_id);
}

pv::Status set_launch_session(CardStore& store, std::string_view launch_id,
                              const std::optional<std::string>& session) {
    {
        auto [lock, db] = store.lock();
        // An unknown launch_id matches no row; the update still succeeds and notify_changed still
        // runs.
        Stmt update = PV_TRY(db.prepare("UPDATE launches SET session = ?2 WHERE id = ?1"));
        update.bind(1, launch_id).bind(2, session);
        PV_TRY(update.run());
    }
    notify_changed(store);
    return {};
}

pv::Status set_launch_session(std::string_view launch_id, const std::optional<std::string>& session) {
    std::shared_ptr<CardStore> store = published_store();
    if (!store) return pv::Error("Cards aren't available.");
    return set_launch_session(*store, launch_id, session);
}

bool cards_running() { return published_store() != nullptr; }

bool launch_reached_tools(CardStore& store, std::string_view launch_id) {
    auto [lock, db] = store.lock();
    auto select = db.prepare("SELECT tools FROM launches WHERE id = ?1");
    if (!select.ok()) return false;
    select->bind(1, launch_id);
    auto row = select->step();
    // False on a read error, no row, or tools equal to 0.
    return row.ok() && *row && select->int64(0) != 0;
}

bool launch_reached_tools(std::string_view launch_id) {
    std::shared_ptr<CardStore> store = published_store();
    return store && launch_reached_tools(*store, launch_id);
}

void end_launch(std::string_view launch_id) {
    if (std::shared_ptr<CardStore> store = published_store()) (void)end_launch(*store, launch_id);
}

void set_launch_status(CardStore& store, const std::optional<McpCommand>& command,
                       const std::optional<std::string>& session, const pv::Error* error) {
    // Without an admitted command there is no row to record into.
    if (!command) return;
    // A failure is stored as the status; a success is recorded as the session below, and a failure
    // to record it is ignored.
    if (error) {
        {
            auto [lock, db] = store.lock();
            auto update = db.prepare("UPDATE launches SET status=?2 WHERE id=?1");
            if (update.ok()) {
                // The status reads kStartFailedPrefix then the error's full text; the sweep finds
                // failed starts by this prefix. Update errors are ignored.
                const std::string status = std::string(kStartFailedPrefix) + error->full_text();
                update->bind(1, std::string_view(command->launch_id)).bind(2, std::string_view(status));
                (void)update->run();
            }
        }
        notify_changed(store);
        return;
    }
    (void)set_launch_session(store, command->launch_id, session);
}

void set_launch_status(const std::optional<McpCommand>& command, const std::optional<std::string>& session,
                       const pv::Error* error) {
    if (std::shared_ptr<CardStore> store = published_store())
        set_launch_status(*store, command, session, error);
}

void delete_launch_in(CardStore& store, const std::filesystem::path& support_dir,
                      std::string_view launch_id) {
    {
        auto [lock, db] = store.lock();
        auto del = db.prepare("DELETE FROM launches WHERE id = ?1");
        if (del.ok()) {
            del->bind(1, launch_id);
            (void)del->run();
        }
    }
    // The key file goes only for a canonical id, the only kind admission makes one for, and only
    // after the lock is released.
    if (is_canonical_uuid(launch_id)) remove_key_file(support_dir, launch_id);
}

void delete_launch(std::string_view launch_id) {
    if (std::shared_ptr<CardStore> store = published_store())
        delete_launch_in(*store, platform::support_dir(), launch_id);
}

pv::Result<std::pair<std::string, std::string>> launch_kind_and_cwd(Db& db, std::string_view launch_id) {
    Stmt select = PV_TRY(db.prepare("SELECT kind,cwd FROM launches WHERE id=?1"));
    select.bind(1, launch_id);
    if (!PV_TRY(select.step())) return pv::Error("no such launch");
    // A NULL kind or cwd comes back as an empty string.
    return std::pair(select.text(0).value_or(""), select.text(1).value_or(""));
}

void sweep_stale_launches(CardStore& store, const std::filesystem::path& pty_dir, const SessionAlive& alive) {
    // now is read once, so both queries measure age from the same moment.
    const std::int64_t now = store.now();
    std::vector<std::pair<std::string, std::string>> open;
    std::vector<std::string> failed_starts;
    {
        auto [lock, db] = store.lock();
        auto select = db.prepare(
            "SELECT id,session FROM launches WHERE ended IS NULL AND session IS NOT NULL AND created<?1");
        if (!select.ok()) return;
        // Only launches created more than 30 seconds ago: created < now - 30,000.
        select->bind(1, now - kSweepAgeMs);
        for (;;) {
            auto row = select->step();
            if (!row.ok()) return;
            if (!*row) break;
            auto id = select->text(0);
            auto session = select->text(1);
            if (id && session) open.emplace_back(*id, *session);
        }
        // A start that failed after admission leaves no session to look at:
        // such a launch would stay open for ever.
        auto failed = db.prepare(
            "SELECT id FROM launches WHERE ended IS NULL AND session IS NULL AND created<?1 AND "
            "substr(status, 1, ?2) = ?3");
        if (failed.ok()) {
            // Ended only past 10 minutes, e.g. created 700,000 ms ago; the status must start with
            // the prefix set_launch_status writes, compared over its exact length.
            failed->bind(1, now - kFailedStartAgeMs)
                .bind(2, static_cast<std::int64_t>(kStartFailedPrefix.size()))
                .bind(3, kStartFailedPrefix);
            for (;;) {
                auto row = failed->step();
                // A step error stops collecting but keeps the ids already found.
                if (!row.ok() || !*row) break;
                if (auto id = failed->text(0)) failed_starts.push_back(*id);
            }
        }
    }
    for (const auto& [id, session] : open) {
        if (!sweepable_session(session)) continue;
        std::error_code ec;
        // An ".ended" marker ends the launch without asking the session; an error checking for it
        // counts as no marker.
        const bool marker = std::filesystem::is_regular_file(pty_dir / (session + ".ended"), ec);
        if (!marker) {
            pv::Result<bool> running = alive(session);
            // A session that cannot be asked, or still runs, keeps its launch open.
            if (!running.ok() || *running) continue;
        }
        (void)end_launch(store, id);
    }
    // Failed starts are ended without a session check, having no session.
    for (const std::string& id : failed_starts) (void)end_launch(store, id);
}

void sweep_stale_launches(CardStore& store) {
    // An error from pty::info is passed on by PV_TRY, and the sweep then leaves the launch open.
    sweep_stale_launches(
        store, platform::support_dir() / "pty",
        [](const std::string& session) -> pv::Result<bool> { return PV_TRY(pty::info(session)).alive; });
}

}  // namespace cards
