// Finding the bus program, installing the copy shipped beside the engine, and
// stopping the daemon.
#include "bus/bus_program.h"

#include <gtest/gtest.h>

#include <map>

#include "bus/manifest.h"
#include "common/json/reader.h"
#include "support/env_var.h"
#include "support/fake_bus.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeBus;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Tests how the engine finds the bus program. The commit in the embedded manifest names the
// installed copy under LOCALAPPDATA's Vesmark Pyrvane folder. A PYRVANE_BUS_BIN override is taken
// only when it names an existing file; otherwise the vesmark-bus shipped beside the engine is
// copied into place. Env feeds a map to the code as its environment lookup, so only the run tests,
// through ScopedEnv, touch the real environment. Those last tests check running the program, the
// runtime folder it is given, and stopping the daemon through the fake bus program's call log.
struct Env {
    std::map<std::string, std::string> vars;
    // The lambda keeps a pointer to this Env and returns pointers into its map, so the Env must
    // outlive the lookup, and a returned value lasts only until that entry changes.
    pv::EnvLookup lookup() const {
        return [this](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

TEST(BusManifest, NamesTheInstalledProgramByItsCommit) {
    auto value = pv::json::parse(bus::kManifest);
    ASSERT_TRUE(value.ok());
    const std::string commit = value->find("commit")->as_string();
    // The manifest pins a full 40-character commit; both the tag and the installed name use its
    // first 7 characters.
    ASSERT_EQ(commit.size(), 40u);
    EXPECT_EQ(value->find("tag")->as_string(), "bus-" + commit.substr(0, 7));
    // The manifest text keeps a CRLF after its closing brace, and it still parsed above.
    EXPECT_NE(std::string(bus::kManifest).find("}\r\n"), std::string::npos);
    EXPECT_EQ(bus::installed_program(bus::kManifest, "/s"),
              fs::path("/s/bin/vesmark-bus-" + commit.substr(0, 7)));
    // A commit shorter than 7 characters is used whole. A non-string commit, no commit, or text
    // that is not JSON gives no path.
    EXPECT_EQ(bus::installed_program(R"({"commit":"abc"})", "/s"), fs::path("/s/bin/vesmark-bus-abc"));
    EXPECT_EQ(bus::installed_program(R"({"commit":7})", "/s"), std::nullopt);
    EXPECT_EQ(bus::installed_program(R"({"tag":"x"})", "/s"), std::nullopt);
    EXPECT_EQ(bus::installed_program("not json", "/s"), std::nullopt);
}

struct BusProgram : testing::Test {
    TempDir tmp;
    Env env;
    // Members are built in declaration order, so tmp exists before engine and installed are
    // derived from it.
    fs::path engine = tmp.path() / "app" / "pyrvane-engine";
    // The installed path comes from the manifest, so these tests follow its commit without naming
    // it.
    fs::path installed = *bus::installed_program(bus::kManifest, tmp.path() / "local" / "Vesmark Pyrvane");

    void SetUp() override { env.vars["LOCALAPPDATA"] = (tmp.path() / "local").string(); }
    bus::ProgramPlaces places() const { return {env.lookup(), engine}; }
    // A shell script stands in for the program shipped beside the engine.
    void ship() const { tmp.write("app/vesmark-bus", "#!/bin/sh\necho shipped\n"); }
};

TEST_F(BusProgram, InstallsTheShippedCopyOnceAndFindsItAfterwards) {
    struct Row {
        const char* name;
        std::optional<std::string> bin;  // PYRVANE_BUS_BIN
    };
    const Row rows[] = {
        {"no override", std::nullopt},
        {"an override naming a folder", tmp.path().string()},
        {"an override naming a missing file", (tmp.path() / "gone").string()},
        {"an empty override", ""},
    };
    ship();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        // The local folder is wiped on each row, so every row performs the install afresh.
        fs::remove_all(tmp.path() / "local", ignored);
        if (row.bin)
            env.vars["PYRVANE_BUS_BIN"] = *row.bin;
        else
            env.vars.erase("PYRVANE_BUS_BIN");
        // Before the install, none of these overrides is usable, so program_override gives
        // nothing.
        EXPECT_EQ(bus::program_override(env.lookup()), std::nullopt);
        auto got = bus::program_path(places());
        ASSERT_TRUE(got.ok()) << got.error().full_text();
        EXPECT_EQ(*got, installed);
        EXPECT_TRUE(fs::exists(installed));
        // No `.new` file is left beside the installed copy.
        EXPECT_FALSE(fs::exists(fs::path(installed).replace_extension("new")));
        // The installed copy is executable by its owner.
        EXPECT_NE(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::none);
        // Once installed, the override lookup reports the installed copy, even with no usable
        // PYRVANE_BUS_BIN.
        EXPECT_EQ(bus::program_override(env.lookup()), installed);
    }
}

TEST_F(BusProgram, AnOverrideNamingAFileIsUsedAndNothingInstalled) {
    ship();
    const fs::path own = tmp.write("own-bus", "x");
    env.vars["PYRVANE_BUS_BIN"] = own.string();
    auto got = bus::program_path(places());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, own);
    // When the override is taken, not even the bin folder is created.
    EXPECT_FALSE(fs::exists(installed.parent_path()));
}

TEST_F(BusProgram, WithoutAShippedCopyThereIsNoBus) {
    auto missing = bus::program_path(places());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().full_text(),
              "Vesmark Bus is Vesmark's own program and isn't shipped for Linux; set PYRVANE_BUS_BIN to a "
              "vesmark-bus program");
    // An unknown engine path gives the same error as an engine with nothing beside it.
    auto unknown = bus::program_path({env.lookup(), std::nullopt});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().full_text(), missing.error().full_text());
    // A folder of that name is no program.
    fs::create_directories(engine.parent_path() / "vesmark-bus");
    EXPECT_FALSE(bus::program_path(places()).ok());
    EXPECT_FALSE(fs::exists(installed.parent_path()));
}

TEST_F(BusProgram, AnInstalledCopyIsFoundWithoutTheShippedOne) {
    // Writes a file straight at the installed path, with nothing shipped beside the engine.
    tmp.write(installed.lexically_relative(tmp.path()).string(), "x");
    auto got = bus::program_path(places());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, installed);
}

TEST(BusProgramRuns, WithoutAProgramNothingRuns) {
    TempDir tmp;
    ScopedEnv local("LOCALAPPDATA", tmp.path().string());
    ScopedEnv bin("PYRVANE_BUS_BIN", std::nullopt);
    auto ran = bus::run_program({"status"}, std::chrono::seconds(3));
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().full_text(), "Vesmark Bus isn't downloaded yet");
    bus::stop_daemon();  // nothing to stop, nothing fails
}

TEST(BusProgramRuns, StopsTheDaemonAndSetsTheRuntimeFolder) {
    TempDir tmp;
    FakeBus fake;
    ScopedEnv local("LOCALAPPDATA", tmp.path().string());
    ScopedEnv bin("PYRVANE_BUS_BIN", fake.program().string());
    ScopedEnv dir("FAKE_BUS_DIR", fake.dir().string());
    ScopedEnv runtime("VESMARK_BUS_RUNTIME_DIR", std::nullopt);
    // With VESMARK_BUS_RUNTIME_DIR unset, the runtime folder is bus/run under LOCALAPPDATA's
    // Vesmark Pyrvane folder.
    EXPECT_EQ(bus::runtime_dir(), tmp.path() / "Vesmark Pyrvane" / "bus" / "run");
    const auto command = bus::program_command(fake.program());
    // The command adds exactly one variable, and it names that runtime folder.
    ASSERT_EQ(command.env.size(), 1u);
    EXPECT_EQ(command.env[0].name, "VESMARK_BUS_RUNTIME_DIR");
    EXPECT_EQ(command.env[0].value, bus::runtime_dir().string());
    bus::stop_daemon();
    // stop_daemon ran the program once, with the single word stop.
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"stop"});
}

}  // namespace
