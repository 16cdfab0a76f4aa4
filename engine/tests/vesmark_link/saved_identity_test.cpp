// vesmark-client.json: written privately, read back, and any fault is simply
// no identity.
#include "vesmark_link/saved_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/whole_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

// A failed stat gives 0, so a missing file fails the mode checks instead of erroring. Masking with
// 07777 also keeps the setuid, setgid and sticky bits, so stray bits would show up.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Saving creates the missing parent directory with mode 0700 and the file with 0600. It writes
// exactly the two-field JSON text, which loads back unchanged.
TEST(SavedIdentity, SaveAndLoad) {
    TempDir tmp;
    fs::path file = tmp.path() / "Vesmark Pyrvane" / "vesmark-client.json";
    EXPECT_FALSE(vesmark_link::load_identity(file).has_value());
    ASSERT_TRUE(vesmark_link::save_identity(file, {"c-1", "s3cr3t"}).ok());
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(pv::read_whole_file(file).value(), R"({"clientId":"c-1","credential":"s3cr3t"})");
    auto back = vesmark_link::load_identity(file);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->client_id, "c-1");
    EXPECT_EQ(back->credential, "s3cr3t");

    // An older file that others could read ends private.
    fs::permissions(file, fs::perms(0644));
    ASSERT_TRUE(vesmark_link::save_identity(file, {"c-2", "other"}).ok());
    EXPECT_EQ(mode_of(file), 0600u);
}

// A missing or null credential, trailing text after the object, an empty file and a directory at
// the path all load as no identity rather than an error.
TEST(SavedIdentity, FaultsAreNoIdentity) {
    static const char* const kTexts[] = {
        R"({"clientId":"c-1"})",
        R"({"clientId":"c-1","credential":null})",
        R"({"clientId":"c-1","credential":"s"} x)",
        "",
    };
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        TempDir tmp;
        std::ofstream(tmp.path() / "vesmark-client.json") << text;
        EXPECT_FALSE(vesmark_link::load_identity(tmp.path() / "vesmark-client.json").has_value());
    }
    TempDir tmp;
    fs::create_directory(tmp.path() / "vesmark-client.json");
    EXPECT_FALSE(vesmark_link::load_identity(tmp.path() / "vesmark-client.json").has_value());
}

}  // namespace
