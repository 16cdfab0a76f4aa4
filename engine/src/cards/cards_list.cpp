/*
 * Builds, from cards.db, the sorted JSON the desktop shows: each listed launch with its cards.
 * open_launches calls list, which holds the store lock for the whole read. For each launch row it
 * runs a second query for that launch's cards, and launch_json and card_json turn the rows into
 * objects. Any failure in list makes open_launches return an empty array. CardFile::from_path and
 * files_json are separate: they turn paths an agent gives into file objects.
 */
#include "cards/cards_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cards/text_checks.h"
#include "common/json/reader.h"
#include "common/utf8.h"

namespace cards {
namespace {

using pv::json::Sorted;

// Missing text or text that is not valid JSON gives the fallback, so a damaged body or steps
// column never fails the whole list.
Sorted parse_or(const std::optional<std::string>& text, Sorted fallback) {
    if (!text) return fallback;
    auto parsed = pv::json::parse(*text);
    if (!parsed.ok()) return fallback;
    return pv::json::to_sorted(*parsed);
}

// A NULL or non-text value here fails the row, and through PV_TRY the whole list.
pv::Result<std::string> text_column(const Stmt& row, int column) {
    std::optional<std::string> text = row.text(column);
    if (!text) return pv::Error("a column is not text");
    return *text;
}

Sorted optional_int(const Stmt& row, int column) {
    std::optional<std::int64_t> v = row.optional_int64(column);
    return v ? Sorted(*v) : Sorted(nullptr);
}

// The store lock is held from the launch query through every card query, so the launches and their
// cards come from one consistent view.
pv::Result<Sorted> list(CardStore& store) {
    auto [lock, db] = store.lock();
    // kRecentLaunchMs is 259,200,000 ms, which is 72 hours, so "recent" means created within the
    // last three days.
    const std::int64_t since = store.now() - kRecentLaunchMs;
    // A launch is listed if it has not ended, if it has a waiting, answered or unconfirmed card,
    // or if it is among the 40 newest launches created since that time.
    Stmt launches =
        PV_TRY(db.prepare("SELECT id, kind, cwd, title, agent, tools, created, ended, status, steps, "
                          "revision FROM launches WHERE "
                          "ended IS NULL OR id IN (SELECT launch FROM cards WHERE state IN "
                          "('waiting','answered','unconfirmed')) OR "
                          "id IN (SELECT id FROM launches WHERE created >= ?1 ORDER BY created DESC LIMIT "
                          "?2) ORDER BY created DESC"));
    launches.bind(1, since).bind(2, kRecentLaunches);
    Sorted out = Sorted::array();
    while (PV_TRY(launches.step())) {
        auto [id, launch] = PV_TRY(launch_json(launches));
        // Open cards are always included, plus the launch's 30 newest cards; ?1 is bound once and
        // used twice. The result is oldest first.
        Stmt rows =
            PV_TRY(db.prepare("SELECT id, kind, body, state, answer, created, resolved, revision FROM cards "
                              "WHERE launch = ?1 AND "
                              "(state IN ('waiting','answered','unconfirmed') OR id IN (SELECT id FROM cards "
                              "WHERE launch = ?1 ORDER "
                              "BY created DESC LIMIT ?2)) ORDER BY created"));
        rows.bind(1, std::string_view(id)).bind(2, kRecentCards);
        Sorted list = Sorted::array();
        while (PV_TRY(rows.step())) list.push_back(PV_TRY(card_json(rows)));
        launch["cards"] = std::move(list);
        out.push_back(std::move(launch));
    }
    return out;
}

}  // namespace

pv::Result<Sorted> CardFile::from_path(std::string_view text) {
    const std::string trimmed(trim_white_space(text));
    const std::string given = pv::utf8_lossy(text);
    // The path is checked and resolved in trimmed form, but error messages quote the text as it
    // was given.
    if (trimmed.empty() || trimmed.front() != '/')
        return pv::Error("files must be full paths (" + given + " isn't)");
    char resolved[PATH_MAX];
    // realpath follows links and fails for a missing path, which gives the "doesn't exist" error.
    if (!::realpath(trimmed.c_str(), resolved)) return pv::Error::from_errno(given + " doesn't exist");
    struct stat st {};
    if (::stat(resolved, &st) != 0)
        return pv::Error::from_errno("reading " + pv::utf8_lossy(std::string_view(resolved)));
    const std::string path = pv::utf8_lossy(std::string_view(resolved));
    std::string name = std::filesystem::path(resolved).filename().string();
    // The filename of "/" is empty, so its name becomes the full path "/".
    name = name.empty() ? path : pv::utf8_lossy(name);
    Sorted file = Sorted::object();
    file["folder"] = S_ISDIR(st.st_mode);
    file["name"] = name;
    file["path"] = path;
    return file;
}

pv::Result<Sorted> files_json(const std::vector<std::string>& paths) {
    Sorted files = Sorted::array();
    for (const std::string& p : paths) files.push_back(PV_TRY(CardFile::from_path(p)));
    return files;
}

pv::Result<std::pair<std::string, Sorted>> launch_json(const Stmt& row) {
    Sorted launch = Sorted::object();
    std::string id = PV_TRY(text_column(row, 0));
    launch["id"] = id;
    launch["kind"] = PV_TRY(text_column(row, 1));
    launch["cwd"] = PV_TRY(text_column(row, 2));
    launch["title"] = PV_TRY(text_column(row, 3));
    std::optional<std::string> agent = row.text(4);
    launch["agentId"] = agent ? Sorted(*agent) : Sorted(nullptr);
    launch["tools"] = row.int64(5) != 0;
    launch["createdAt"] = row.int64(6);
    launch["endedAt"] = optional_int(row, 7);
    std::optional<std::string> status = row.text(8);
    launch["status"] = status ? Sorted(*status) : Sorted(nullptr);
    Sorted steps = parse_or(row.text(9), Sorted::array());
    // Steps that parse as JSON but are not an array become an empty array.
    launch["steps"] = steps.is_array() ? steps : Sorted::array();
    launch["revision"] = row.int64(10);
    return std::pair(std::move(id), std::move(launch));
}

pv::Result<Sorted> card_json(const Stmt& row) {
    // The row's keys are written after the body's, so they replace any body keys of the same name.
    Sorted card = parse_or(row.text(2), Sorted::object());
    // A body that is JSON but no object cannot take the row's keys.
    if (!card.is_object()) card = Sorted::object();
    card["id"] = PV_TRY(text_column(row, 0));
    card["kind"] = PV_TRY(text_column(row, 1));
    card["state"] = PV_TRY(text_column(row, 3));
    // A NULL or unparsable answer becomes JSON null.
    card["answer"] = parse_or(row.text(4), nullptr);
    card["createdAt"] = row.int64(5);
    card["resolvedAt"] = optional_int(row, 6);
    card["revision"] = row.int64(7);
    return card;
}

Sorted open_launches(CardStore& store) {
    pv::Result<Sorted> listed = list(store);
    return listed.ok() ? std::move(*listed) : Sorted::array();
}

}  // namespace cards
