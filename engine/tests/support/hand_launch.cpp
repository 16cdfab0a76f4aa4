/*
 * Opens the test's own connection to cards.db, waits out a busy database, and inserts one launches
 * row keyed by the digest of `key`.
 */
#include "support/hand_launch.h"

#include <gtest/gtest.h>

#include "cards/cards_db.h"
#include "cards/launch_registry.h"

namespace testing_support {

void admit_launch_by_hand(const std::filesystem::path& support, const std::string& launch,
                          const std::string& key) {
    auto db = cards::open_db(cards::db_path(support));
    ASSERT_TRUE(db.ok());
    // Allows up to 5000 ms of waiting when the engine holds a lock on the database.
    ASSERT_TRUE(db->set_busy_timeout(5000).ok());
    auto insert = db->prepare(
        "INSERT INTO launches(id, key, kind, cwd, title, created) VALUES(?1, ?2, 'claude', '/w', 'T', 1)");
    ASSERT_TRUE(insert.ok());
    const auto digest = cards::key_digest(key);
    insert->bind(1, std::string_view(launch)).bind_blob(2, digest);
    ASSERT_TRUE(insert->run().ok());
}

}  // namespace testing_support
