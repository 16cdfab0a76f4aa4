// A launch admitted by hand for the cards tests: its row written through a
// connection of the test's own to cards.db (the engine may hold another), so
// that a client with `key` is taken for that launch.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Inserts the launch (kind claude, folder /w, title T) with the digest of
// `key`; a failure is a test failure.
void admit_launch_by_hand(const std::filesystem::path& support, const std::string& launch,
                          const std::string& key);

}  // namespace testing_support
