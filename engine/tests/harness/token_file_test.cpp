// The account hand-over: which token records `vesmark-token` prints, the
// vesmark-token.json that the serving engine writes (compact, no line end,
// 0600, deleted on sign-out), and the account slot that harness launches and
// the model catalogue read, following each write.
#include "harness/token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/tests/support/planted_links.h"
#include "harness/access_token.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Reads the whole file byte for byte; an unopenable file yields an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// token_line accepts only an object with exactly one non-empty string accessToken and one
// plain-integer expiresAt more than 60 s past now. It reprints the record compactly with
// accessToken first, escapes decoded, other keys dropped, and a line end added. With kNow
// 1700000000, 1700000061 leaves 61 s and passes, while 1700000060 leaves 60 s and fails.
// 1800000000.0 and 1.8e9 are refused though whole, and so is a duplicate of any key.
TEST(HarnessTokenLine, PrintsOnlyAUsableRecord) {
    constexpr std::uint64_t kNow = 1'700'000'000;
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> want;
    };
    const Row rows[] = {
        {"61 s left", R"({"accessToken":"tok","expiresAt":1700000061})",
         std::string(R"({"accessToken":"tok","expiresAt":1700000061})") + "\n"},
        {"keys in the other order, blanks, a line end",
         "{ \"expiresAt\": 1700009999 , \"accessToken\": \"a\\u00e9b\" }\n",
         std::string(R"({"accessToken":"aéb","expiresAt":1700009999})") + "\n"},
        {"another key beside them", R"({"accessToken":"t","expiresAt":1800000000,"x":1})",
         std::string(R"({"accessToken":"t","expiresAt":1800000000})") + "\n"},
        {"60 s left", R"({"accessToken":"tok","expiresAt":1700000060})", std::nullopt},
        {"expired", R"({"accessToken":"tok","expiresAt":1})", std::nullopt},
        {"a fraction", R"({"accessToken":"tok","expiresAt":1800000000.5})", std::nullopt},
        {"a whole number written as a fraction", R"({"accessToken":"tok","expiresAt":1800000000.0})",
         std::nullopt},
        {"an exponent", R"({"accessToken":"tok","expiresAt":1.8e9})", std::nullopt},
        {"negative", R"({"accessToken":"tok","expiresAt":-1})", std::nullopt},
        {"a string expiry", R"({"accessToken":"tok","expiresAt":"1800000000"})", std::nullopt},
        {"empty token", R"({"accessToken":"","expiresAt":1800000000})", std::nullopt},
        {"token not a string", R"({"accessToken":5,"expiresAt":1800000000})", std::nullopt},
        {"no token", R"({"expiresAt":1800000000})", std::nullopt},
        {"no expiry", R"({"accessToken":"tok"})", std::nullopt},
        {"duplicate token", R"({"accessToken":"a","accessToken":"b","expiresAt":1800000000})", std::nullopt},
        {"duplicate other key", R"({"accessToken":"a","expiresAt":1800000000,"x":1,"x":2})", std::nullopt},
        {"not JSON", "accessToken=tok", std::nullopt},
        {"two values", R"({"accessToken":"a","expiresAt":1800000000} {})", std::nullopt},
        {"an array", R"([{"accessToken":"a","expiresAt":1800000000}])", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // now is passed in, so the table does not depend on the clock.
    for (const Row& r : rows) EXPECT_EQ(harness::token_line(r.text, kNow), r.want) << r.name;
}

class HarnessTokenFile : public ::testing::Test {
protected:
    // The in-memory account slot outlives the fixture, so it is emptied here to keep one test's
    // session from reaching the next.
    ~HarnessTokenFile() override { harness::clear_access_token(); }

    // The file sits in the "Vesmark Pyrvane" folder under LOCALAPPDATA.
    fs::path file() const { return dir.path() / "local" / "Vesmark Pyrvane" / "vesmark-token.json"; }

    // dir comes before local, whose initializer reads dir.path().
    TempDir dir;
    ScopedEnv local{"LOCALAPPDATA", (dir.path() / "local").string()};
    // The URL and key come back as the first two entries of account_env.
    ScopedEnv url{"PYRVANE_ACCOUNT_URL", std::string("https://account.test")};
    ScopedEnv key{"PYRVANE_ACCOUNT_KEY", std::string("anon-key")};
};

TEST_F(HarnessTokenFile, TheFileAndTheSlotFollowEverySession) {
    // Signed in: the file is one compact line without a line end, private.
    harness::write_token_file(harness::AccountSession{"tok-1", 4'000'000'000});
    EXPECT_EQ(read_file(file()), R"({"accessToken":"tok-1","expiresAt":4000000000})");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // Masked to the permission bits: owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(harness::token_file_path(), file());
    EXPECT_EQ(harness::token_command(),
              std::string(R"({"accessToken":"tok-1","expiresAt":4000000000})") + "\n");
    // fresh_access_token returns a result whose value() is an optional token.
    EXPECT_EQ(harness::fresh_access_token().value(), std::optional<std::string>("tok-1"));
    const auto env = harness::account_env();
    // Five entries, in this fixed order.
    ASSERT_EQ(env.size(), 5u);
    EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"VESMARK_SUPABASE_URL", "https://account.test"}));
    EXPECT_EQ(env[1], (std::pair<std::string, std::string>{"VESMARK_SUPABASE_ANON_KEY", "anon-key"}));
    EXPECT_EQ(env[2], (std::pair<std::string, std::string>{"VESMARK_SUPABASE_ACCESS_TOKEN", "tok-1"}));
    EXPECT_EQ(env[3], (std::pair<std::string, std::string>{"VESMARK_SUPABASE_EXPIRES_AT", "4000000000"}));
    EXPECT_EQ(env[4].first, "VESMARK_TOKEN_COMMAND");
    // The last entry is a command line ending in a closing quote, a space and the vesmark-token
    // argument.
    EXPECT_TRUE(env[4].second.ends_with("\" vesmark-token")) << env[4].second;

    // Refreshed: replaced whole, nothing else left in the folder.
    harness::write_token_file(harness::AccountSession{"tok-2", 4'000'000'100});
    EXPECT_EQ(read_file(file()), R"({"accessToken":"tok-2","expiresAt":4000000100})");
    EXPECT_EQ(harness::fresh_access_token().value(), std::optional<std::string>("tok-2"));
    // Exactly one entry is left in the folder: the token file itself, with no temporary left over
    // from the replacement.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file().parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);

    // An empty token is a sign-out: the file goes, the slot empties.
    harness::write_token_file(harness::AccountSession{"", 4'000'000'000});
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(harness::fresh_access_token().value(), std::nullopt);
    EXPECT_TRUE(harness::account_env().empty());
    EXPECT_EQ(harness::token_command(), std::nullopt);

    // Signed out again with nothing there: nothing fails.
    harness::write_token_file(std::nullopt);
    EXPECT_FALSE(fs::exists(file()));
}

// An expiry of 1000 is long past. The record is still written, but account_env and token_command
// give nothing, and fresh_access_token returns this user-facing error.
TEST_F(HarnessTokenFile, AnExpiredSessionIsKeptButGivesNoAccount) {
    harness::write_token_file(harness::AccountSession{"old", 1'000});
    EXPECT_EQ(read_file(file()), R"({"accessToken":"old","expiresAt":1000})");
    EXPECT_TRUE(harness::account_env().empty());
    auto token = harness::fresh_access_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message,
              "Your Vesmark sign-in has expired. Sign in again, then retry loading models.");
    EXPECT_EQ(harness::token_command(), std::nullopt);
}

TEST_F(HarnessTokenFile, AFileThatCannotBeWrittenStillLeavesTheSessionInMemory) {
    // The support folder's place is taken by a file: nothing can be written there.
    fs::create_directories(dir.path() / "local");
    // A regular file in the support folder's place stops the folder from being created.
    std::ofstream(dir.path() / "local" / "Vesmark Pyrvane") << "in the way";
    harness::write_token_file(harness::AccountSession{"mem", 4'000'000'000});
    // The slot in memory is set even though the write failed.
    EXPECT_EQ(harness::fresh_access_token().value(), std::optional<std::string>("mem"));
    // The blocking file is left as it was.
    EXPECT_EQ(read_file(dir.path() / "local" / "Vesmark Pyrvane"), "in the way");
}

// Links planted at the old temporary name and at the file itself: the token
// never lands outside the folder, the file ends up a private regular file, and
// a sign-out leaves no token anywhere.
TEST_F(HarnessTokenFile, PlantedLinksAreNotWrittenThrough) {
    // The same run is made twice: links pointing at existing files, then dangling links.
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling links" : "links to files");
        pv_test::PlantedLinks links;
        const fs::path folder = file().parent_path();
        // Links are planted at vesmark-token.tmp-<pid>, the temporary name this process uses, and
        // at the token file's own path.
        for (const fs::path& at : {folder / ("vesmark-token.tmp-" + std::to_string(::getpid())), file()})
            dangling ? links.plant_dangling(at) : links.plant(at);

        harness::write_token_file(harness::AccountSession{"secret", 4'000'000'000});
        // Nothing the links point to has been changed.
        links.expect_outside_unchanged();
        pv_test::expect_private_regular_file(file());
        EXPECT_EQ(read_file(file()), R"({"accessToken":"secret","expiresAt":4000000000})");

        harness::write_token_file(std::nullopt);
        // symlink_status also counts a leftover dangling link as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file())));
        links.expect_outside_unchanged();
        // The folder is removed so the second pass plants its links into a fresh one.
        fs::remove_all(folder);
    }
}

}  // namespace
