// The desktop's list of launches and their cards (the `cards` event), and the
// file objects a result card shows.
//
// Every object written here has its keys in ascending byte order; times are
// milliseconds since the Unix epoch.
#pragma once
#include <string>
#include <vector>

#include "cards/cards_db.h"
#include "cards/sqlite.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace cards {

// Launches created this long ago still count as recent.
inline constexpr std::int64_t kRecentLaunchMs = 259'200'000;
// Recent launches listed, and recent cards listed per launch.
inline constexpr std::int64_t kRecentLaunches = 40;
inline constexpr std::int64_t kRecentCards = 30;

// A file or folder a result card names.
struct CardFile {
    // {"folder", "name", "path"} for a full path that exists, resolved with
    // links followed. Errors: "files must be full paths (<path> isn't)",
    // "<path> doesn't exist" over the system's error, each with the path as
    // the agent gave it.
    static pv::Result<pv::json::Sorted> from_path(std::string_view text);
};

// The file objects of the paths, in order; the first failure ends it.
pv::Result<pv::json::Sorted> files_json(const std::vector<std::string>& paths);

// One row of the launch query: its id and its launch object without "cards".
pv::Result<std::pair<std::string, pv::json::Sorted>> launch_json(const Stmt& row);
// One row of the card query: the card object, the row's keys over the body's.
pv::Result<pv::json::Sorted> card_json(const Stmt& row);

// The open, recently created and still-answerable launches, newest first,
// each with its open and recent cards, oldest first. Empty when the database
// cannot be read.
pv::json::Sorted open_launches(CardStore& store);

}  // namespace cards
