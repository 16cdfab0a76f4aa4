// The product folders are private to the user whichever program makes them
// first: the desktop (its engine log, its own log, its settings) or the engine
// (serving until its input ends). The logs they open refuse planted links.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_log.h"
#include "common/tests/support/planted_links.h"
#include "os/engine/engine.h"
#include "os/folders.h"
#include "os/write_atomic.h"
#include "platform/helper_runner.h"
#include "support/programs.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_script;

// A serving engine that greets and ends at the shutdown line.
constexpr const char* kFakeEngine =
    "echo '{\"type\":\"hello\",\"protocol\":3,\"version\":\"fake\"}'\n"
    "while IFS= read -r line; do [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0; done\n";

class ProductFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
        ::unsetenv("LOCALAPPDATA");
        ::unsetenv("APPDATA");
        ::setenv("PYRVANE_ENGINE", write_script(dir.path / "engine", kFakeEngine).c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "PYRVANE_ENGINE"}) ::unsetenv(name);
    }

    // What the desktop does first: start its engine (its log), log a line,
    // save its settings.
    void desktop_starts() {
        auto engine = os::Engine::start("");
        ASSERT_TRUE(engine.ok()) << engine.error().full_text();
        ASSERT_TRUE((*engine)->receive_for(std::chrono::seconds(30)));
        (*engine)->stop();
        app::append_log("started");
        ASSERT_TRUE(os::write_atomic(os::settings_file(), "{}").ok());
        EXPECT_TRUE(fs::is_regular_file(os::local_data_dir() / "logs" / "engine.log"));
    }

    // The real engine serving until its (empty) input ends.
    void engine_starts() {
        platform::HelperCommand serve{PV_ENGINE_PROGRAM, {"serve"}, {}, {}, platform::kDefaultOutputBudget};
        auto ran = platform::run_helper(serve, std::chrono::seconds(60));
        ASSERT_TRUE(ran.ok()) << ran.error().full_text();
        EXPECT_TRUE(fs::is_directory(os::local_data_dir() / "cards"));
    }

    // Every product folder and every folder in them, with its mode.
    void expect_private_folders() {
        std::vector<fs::path> folders = {dir.path / "data", dir.path / "config", os::local_data_dir(),
                                         os::roaming_dir()};
        for (const fs::path& top : {os::local_data_dir(), os::roaming_dir()}) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path());
        }
        for (const fs::path& f : folders) {
            struct stat st {};
            if (::lstat(f.c_str(), &st) != 0) continue;  // not made by this program
            EXPECT_EQ(st.st_mode, S_IFDIR | 0700u) << f;
        }
    }

    TempDir dir;
};

TEST_F(ProductFolders, DesktopFirst) {
    desktop_starts();
    expect_private_folders();
    engine_starts();
    expect_private_folders();
}

TEST_F(ProductFolders, EngineFirst) {
    engine_starts();
    expect_private_folders();
    desktop_starts();
    expect_private_folders();
}

// Links planted at the desktop's logs and settings: nothing outside changes and
// each file ends up a private regular file.
TEST_F(ProductFolders, PlantedLinksAtTheDesktopsFiles) {
    const fs::path logs = os::local_data_dir() / "logs";
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling links" : "links to files");
        pv_test::PlantedLinks links;
        for (const fs::path& at :
             {logs / "engine.log", logs / "app.log", os::settings_file(), os::state_file()})
            dangling ? links.plant_dangling(at) : links.plant(at);
        desktop_starts();
        // The engine log's link was moved aside as the previous log; a second
        // start replaces it.
        desktop_starts();
        ASSERT_TRUE(os::write_atomic(os::state_file(), "{}").ok());
        links.expect_outside_unchanged();
        for (const fs::path& file :
             {logs / "engine.log", logs / "app.log", os::settings_file(), os::state_file()})
            pv_test::expect_private_regular_file(file);
        fs::remove_all(dir.path / "data");
        fs::remove_all(dir.path / "config");
    }
}

}  // namespace
