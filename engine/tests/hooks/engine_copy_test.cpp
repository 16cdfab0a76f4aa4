// The engine copy in the bin folder: when it is made, replaced and retired,
// with a small file standing in for the running engine.
#include "hooks/engine_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes so contents compare exactly.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class EngineCopy : public ::testing::Test {
protected:
    void SetUp() override {
        running_ = tmp_.write("bundle/pyrvane-engine", "engine v1");
        fs::permissions(running_, fs::perms(0755));
    }
    fs::path bin() const { return tmp_.path() / "support/bin"; }
    fs::path copy() const { return bin() / "pyrvane-engine"; }
    // Names in the bin folder, each retired copy as "old".
    std::multiset<std::string> names() const {
        // A retired copy's name must be the prefix plus exactly 32 characters; mapping it to "old"
        // lets tests count retired copies with the multiset without knowing the suffix.
        std::multiset<std::string> out;
        for (const auto& e : fs::directory_iterator(bin())) {
            std::string name = e.path().filename().string();
            if (name.starts_with("pyrvane-engine.old-")) {
                EXPECT_EQ(name.size(), std::string("pyrvane-engine.old-").size() + 32);
                name = "old";
            }
            out.insert(name);
        }
        return out;
    }

    testing_support::TempDir tmp_;
    fs::path running_;
};

TEST_F(EngineCopy, StablePathMakesOneCopy) {
    // The first call creates the bin folder and the copy; the second, with unchanged bytes, finds
    // the copy in place and adds nothing.
    auto first = hooks::stable_engine_path(running_, bin());
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    EXPECT_EQ(*first, copy());
    auto second = hooks::stable_engine_path(running_, bin());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(names(), std::multiset<std::string>{"pyrvane-engine"});
    EXPECT_EQ(read_file(copy()), "engine v1");
    // The copy keeps the running file's 0755 permissions.
    EXPECT_EQ(fs::status(copy()).permissions(), fs::perms(0755));
}

TEST_F(EngineCopy, ChangedEngineRetiresTheOldCopy) {
    ASSERT_TRUE(hooks::stable_engine_path(running_, bin()).ok());
    tmp_.write("bundle/pyrvane-engine", "engine v2");
    // Once the running file's bytes differ, the copy is replaced and the previous one is kept
    // under a retired name rather than deleted.
    ASSERT_TRUE(hooks::stable_engine_path(running_, bin()).ok());
    EXPECT_EQ(names(), (std::multiset<std::string>{"pyrvane-engine", "old"}));
    EXPECT_EQ(read_file(copy()), "engine v2");

    // The next install deletes the retired copy and leaves one of its own.
    auto installed = hooks::install_engine_copy(running_, bin());
    ASSERT_TRUE(installed.ok());
    // Still one "old": install deleted the retired copy from before and retired the copy it
    // replaced.
    EXPECT_EQ(names(), (std::multiset<std::string>{"pyrvane-engine", "old"}));
}

TEST_F(EngineCopy, InstallAlwaysReplacesAndClearsLeftovers) {
    // A half-written ".new" file and a retired name with a short suffix are both left-overs that
    // install removes; a file of any other name is kept.
    fs::create_directories(bin());
    tmp_.write("support/bin/pyrvane-engine.new", "half");
    tmp_.write("support/bin/pyrvane-engine.old-0123", "retired");
    tmp_.write("support/bin/other", "kept");
    ASSERT_TRUE(hooks::install_engine_copy(running_, bin()).ok());
    EXPECT_EQ(names(), (std::multiset<std::string>{"pyrvane-engine", "other"}));
    ASSERT_TRUE(hooks::install_engine_copy(running_, bin()).ok());
    // Install replaces even identical bytes, so the second call retires the copy the first one
    // made.
    EXPECT_EQ(names(), (std::multiset<std::string>{"pyrvane-engine", "old", "other"}));
}

TEST_F(EngineCopy, RefreshNeverMakesAFirstCopy) {
    // With no copy present, refresh creates nothing, not even the folder.
    hooks::refresh_engine_copy(running_, bin());
    EXPECT_FALSE(fs::exists(bin()));

    ASSERT_TRUE(hooks::install_engine_copy(running_, bin()).ok());
    // A refresh with unchanged bytes leaves the single copy alone; with new bytes it replaces and
    // retires like stable_engine_path.
    hooks::refresh_engine_copy(running_, bin());  // same bytes: nothing happens
    EXPECT_EQ(names(), std::multiset<std::string>{"pyrvane-engine"});
    tmp_.write("bundle/pyrvane-engine", "engine v3");
    hooks::refresh_engine_copy(running_, bin());
    EXPECT_EQ(read_file(copy()), "engine v3");
    EXPECT_EQ(names(), (std::multiset<std::string>{"pyrvane-engine", "old"}));
}

TEST_F(EngineCopy, RunningTheCopyItself) {
    ASSERT_TRUE(hooks::install_engine_copy(running_, bin()).ok());
    // When the running program is the copy itself, its own path comes back and nothing is retired.
    auto same = hooks::stable_engine_path(copy(), bin());
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, copy());
    EXPECT_EQ(names(), std::multiset<std::string>{"pyrvane-engine"});
}

TEST_F(EngineCopy, MissingEngine) {
    auto r = hooks::install_engine_copy(tmp_.path() / "gone", bin());
    ASSERT_FALSE(r.ok());
    // The failure text ends with the system's error message for the missing file.
    EXPECT_EQ(r.error().full_text(), "cannot find the running engine program: No such file or directory");
    // engine_copy_path only builds the path, so it answers even when installing failed.
    EXPECT_EQ(hooks::engine_copy_path(bin()), copy());
}

}  // namespace
