// The app-access tables in cards.db, through a connection of their own:
// computer_hold (whether app access is held across restarts, at most one row)
// and control_receipts (one row per control operation that succeeded).
//
// Threads: the connection belongs to the main thread at start and to the
// control worker afterwards; never to two threads at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cards/sqlite.h"
#include "common/result.h"

namespace control {

// The table batch, run at every start.
extern const char* const kHoldSchema;

// Makes <support>/cards, opens cards.db there (read-write, created when
// missing), sets the busy timeout (5 s) and runs the table batch.
pv::Result<cards::Db> open_hold_db(const std::filesystem::path& support_dir);

// Whether the stored row says app access is held: any value but 0 does; no
// row means not held.
pv::Result<bool> read_held(cards::Db& db);

// Stores the hold; clears it.
pv::Status set_held(cards::Db& db);
pv::Status clear_held(cards::Db& db);

// One stored receipt.
struct Receipt {
    std::string body;    // {"action":...,"launchId":...}
    std::string result;  // {"message":...,"ok":true}
};

// The receipt of the operation `id`, none when there is none.
pv::Result<std::optional<Receipt>> find_receipt(cards::Db& db, std::string_view id);

// Stores the receipt of the operation `id`.
pv::Status store_receipt(cards::Db& db, std::string_view id, const Receipt& receipt);

}  // namespace control
