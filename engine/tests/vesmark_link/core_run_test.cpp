// The core's run file: which files make a usable core, and the run folder.
#include "vesmark_link/core_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;
using vesmark_link::CoreRun;

// A usable run file. It uses this test's own pid so that the liveness check passes, and each row
// changes one field of it.
Json good_file() {
    return Json{{"v", 3},
                {"apiMin", 1},
                {"apiMax", 2},
                {"address", "127.0.0.1:4000"},
                {"pid", ::getpid()},
                {"instanceId", "i-1"},
                {"processStart", "s"},
                {"coreVersion", "1.0"},
                {"generation", 6},
                {"cliCredential", "c"}};
}

// Forks a child that exits at once and reaps it, giving a pid that is known to be dead when the
// test starts.
std::uint32_t ended_pid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<std::uint32_t>(child);
}

TEST(CoreRunFile, Rules) {
    struct Row {
        const char* name;
        std::function<void(Json&)> change;
        bool usable;
    };
    const std::uint32_t dead = ended_pid();
    const Row rows[] = {
        {"good", [](Json&) {}, true},
        {"api 3..4", [](Json& j) { j["apiMin"] = 3, j["apiMax"] = 4; }, false},
        {"api 1..1", [](Json& j) { j["apiMin"] = 1, j["apiMax"] = 1; }, false},
        {"api 1..2", [](Json& j) { j["apiMin"] = 1, j["apiMax"] = 2; }, true},
        {"api 2..2", [](Json& j) { j["apiMin"] = 2, j["apiMax"] = 2; }, true},
        {"api 2..5", [](Json& j) { j["apiMin"] = 2, j["apiMax"] = 5; }, true},
        {"api as text", [](Json& j) { j["apiMin"] = "1"; }, false},
        {"v 2", [](Json& j) { j["v"] = 2; }, false},
        {"v 3.0", [](Json& j) { j["v"] = 3.0; }, false},
        {"localhost", [](Json& j) { j["address"] = "localhost:4000"; }, false},
        {"no port", [](Json& j) { j["address"] = "127.0.0.1"; }, false},
        {"empty port", [](Json& j) { j["address"] = "127.0.0.1:"; }, false},
        {"port 70000", [](Json& j) { j["address"] = "127.0.0.1:70000"; }, false},
        {"port +4000", [](Json& j) { j["address"] = "127.0.0.1:+4000"; }, true},
        {"port -4000", [](Json& j) { j["address"] = "127.0.0.1:-4000"; }, false},
        {"user part", [](Json& j) { j["address"] = "user@127.0.0.1:4000"; }, false},
        {"user part after", [](Json& j) { j["address"] = "127.0.0.1:4000@evil.example"; }, false},
        {"path after port", [](Json& j) { j["address"] = "127.0.0.1:4000/x"; }, false},
        {"other loopback", [](Json& j) { j["address"] = "127.0.0.2:4000"; }, false},
        {"address as number", [](Json& j) { j["address"] = 4000; }, false},
        {"dead pid", [&](Json& j) { j["pid"] = dead; }, false},
        {"pid 0", [](Json& j) { j["pid"] = 0; }, false},
        {"pid negative", [](Json& j) { j["pid"] = -1; }, false},
        {"pid past 32 bits", [](Json& j) { j["pid"] = 4294967296ull + ::getpid(); }, false},
        {"pid all ones", [](Json& j) { j["pid"] = 4294967295ull; }, false},
        {"no instance", [](Json& j) { j.erase("instanceId"); }, false},
        {"no credential", [](Json& j) { j.erase("cliCredential"); }, false},
        {"credential as number", [](Json& j) { j["cliCredential"] = 5; }, false},
        {"optional texts missing", [](Json& j) { j.erase("processStart"), j.erase("coreVersion"); }, true},
        {"generation as text", [](Json& j) { j["generation"] = "7"; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json j = good_file();
        row.change(j);
        // The JSON is dumped to text first, because parse_run_file takes the raw file contents.
        EXPECT_EQ(vesmark_link::parse_run_file(j.dump()).has_value(), row.usable);
    }
}

// The address is kept verbatim while the port is parsed from +4000. A text generation is stored as
// 0, and a missing coreVersion is stored as empty.
TEST(CoreRunFile, StoredValues) {
    Json j = good_file();
    j["address"] = "127.0.0.1:+4000";
    j["generation"] = "7";
    j.erase("coreVersion");
    auto run = vesmark_link::parse_run_file(j.dump());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->address, "127.0.0.1:+4000");
    EXPECT_EQ(run->port, 4000);
    EXPECT_EQ(run->generation, 0u);
    EXPECT_EQ(run->core_version, "");
    EXPECT_EQ(run->process_start, "s");
    EXPECT_EQ(run->instance_id, "i-1");
    EXPECT_EQ(run->cli_credential, "c");
}

// Empty, truncated, non-object and invalid UTF-8 text all give no value, with no exception
// reaching the test.
TEST(CoreRunFile, NotJsonOrNotAnObject) {
    for (const char* text : {"", "{", "not json", "[]", "3", "null", "{\"v\":3", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(vesmark_link::parse_run_file(text).has_value());
    }
}

// read_run_file accepts only a regular file named core-run.json in the folder. A missing folder, a
// folder at that path and a symlink are all refused, even when the link points at a good file.
TEST(CoreRunFile, OnlyARegularFileCounts) {
    testing_support::TempDir tmp;
    const auto dir = tmp.path() / "runtime";
    EXPECT_FALSE(vesmark_link::read_run_file(dir));  // no folder

    std::filesystem::create_directories(dir / "core-run.json");  // a folder at the path
    EXPECT_FALSE(vesmark_link::read_run_file(dir));
    std::filesystem::remove(dir / "core-run.json");

    // The good file lives outside the runtime folder, so it can be reached only through the link.
    const auto real = tmp.write("elsewhere.json", good_file().dump());
    std::filesystem::create_symlink(real, dir / "core-run.json");  // a link to a good file
    EXPECT_FALSE(vesmark_link::read_run_file(dir));
    std::filesystem::remove(dir / "core-run.json");

    // TempDir::write creates the runtime folder as a parent and writes a real file, which is
    // finally accepted.
    tmp.write("runtime/core-run.json", good_file().dump());
    EXPECT_TRUE(vesmark_link::read_run_file(dir));
}

// An absolute APPDATA puts the run folder at the fixed subpath under it. The old value is saved
// and restored afterwards so that it does not leak into other tests in the same process.
TEST(CoreRunFile, RunFolderUnderTheRoamingFolder) {
    const char* old = std::getenv("APPDATA");
    const std::string saved = old ? old : "";
    ::setenv("APPDATA", "/somewhere/roaming", 1);
    EXPECT_EQ(vesmark_link::run_dir(), std::filesystem::path("/somewhere/roaming/Vesmark/core/runtime"));
    // A relative value counts as unset: the XDG configuration folder.
    ::setenv("APPDATA", "relative", 1);
    EXPECT_NE(vesmark_link::run_dir().string().find("/Vesmark/core/runtime"), std::string::npos);
    EXPECT_TRUE(vesmark_link::run_dir().is_absolute());
    if (old)
        ::setenv("APPDATA", saved.c_str(), 1);
    else
        ::unsetenv("APPDATA");
}

}  // namespace
