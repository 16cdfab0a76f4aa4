// The harness install end to end in this process, against a made-up Node.js
// served by a loopback mirror (fake_node.h): nothing reaches a registry or
// the real distribution. Covers the download and its checksum, a Node.js
// already in place, the npm failures, the pruning, the switch to the new
// version and the clean-up around it, one install at a time, and a launch
// that stops waiting while the install goes on.
#include "harness/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness/ensure.h"
#include "harness/fake_node.h"
#include "harness/install_thread.h"
#include "harness/node_runtime.h"
#include "harness/status.h"
#include "serve/service_table.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lists a folder's direct entries. A missing folder or a read error ends the listing, so a folder
// that does not exist gives an empty set.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// Counts newline characters, so the fake npm log, with one line per install call, gives the number
// of calls.
int lines_in(const fs::path& p) {
    const std::string text = read_file(p);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Waits for a condition with a deadline; true when it held in time.
template <class F>
bool eventually(F holds, std::chrono::milliseconds within = 60s) {
    // Polls every 5 ms and checks once more after the deadline, so a condition that comes true at
    // the very end still counts.
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (holds()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return holds();
}

// Members are built in declaration order: dir exists before base and npm_log are derived from it,
// and archive is made before the mirror that serves it. The environment variables point at this
// test's manifest, mirror and local folder, and they clear the harness binary overrides and
// FAKE_NPM_MODE.
class HarnessInstall : public ::testing::Test {
protected:
    // The manifest is written after all members exist, using the digest of the same bytes the
    // mirror serves.
    HarnessInstall() { set_manifest(testing_support::sha256_hex(archive)); }

    // A manifest whose digest is `sha256`.
    void set_manifest(const std::string& sha256) {
        dir.write("manifest.json", testing_support::manifest_text(sha256));
    }

    // The install base under LOCALAPPDATA; the concurrency test checks that ensure_installed uses
    // it.
    fs::path support() const { return dir.path() / "local" / "Vesmark Pyrvane"; }
    fs::path runtime() const { return base / "runtime"; }
    fs::path node_folder() const { return runtime() / testing_support::runtime_name(); }
    fs::path harness_dir() const { return base / "harness"; }
    fs::path version_dir() const { return harness_dir() / testing_support::kHarnessVersion; }
    // One log line per fake npm install call.
    int npm_calls() const { return lines_in(npm_log); }

    TempDir dir;
    fs::path base = dir.path() / "base";
    fs::path npm_log = dir.path() / "npm.log";
    std::string archive = testing_support::fake_node_archive();
    testing_support::NodeMirror mirror{archive};
    ScopedEnv manifest_env{"PYRVANE_HARNESS_MANIFEST", (dir.path() / "manifest.json").string()};
    ScopedEnv node_url{"PYRVANE_NODE_URL", mirror.url()};
    ScopedEnv local{"LOCALAPPDATA", (dir.path() / "local").string()};
    ScopedEnv no_bin{"PYRVANE_HARNESS_BIN", std::nullopt};
    ScopedEnv no_node_bin{"PYRVANE_HARNESS_NODE_BIN", std::nullopt};
    ScopedEnv log_env{"FAKE_NPM_LOG", npm_log.string()};
    ScopedEnv mode{"FAKE_NPM_MODE", std::nullopt};
};

// Covers a first full install, then a second install that reuses it: the mirror hits and npm calls
// both stay at 1.
TEST_F(HarnessInstall, DownloadsNodeInstallsThePackageAndSwitchesToIt) {
    ASSERT_FALSE(archive.empty());
    auto h = harness::install(base);
    ASSERT_TRUE(h) << h.error().full_text();
    EXPECT_EQ(h->version, testing_support::kHarnessVersion);
    EXPECT_EQ(h->folder, version_dir());
    EXPECT_EQ(h->launcher, version_dir() / "node_modules/.bin/vesmark");
    EXPECT_EQ(h->node, node_folder());
    EXPECT_EQ(h->node_bin(), node_folder() / "bin");
    EXPECT_EQ(read_file(version_dir() / "node-bin"), node_folder().string());  // no line end
    EXPECT_EQ(mirror.hits(), 1);
    EXPECT_EQ(npm_calls(), 1);
    // npm's call: into a staging folder that is now the version folder.
    EXPECT_NE(read_file(npm_log).find("install " + harness_dir().string() + "/.install-"), std::string::npos);
    // Pruned, cache gone, nothing else left behind.
    EXPECT_EQ(names_in(version_dir() / "node_modules/@vesmark-dev"),
              std::set<std::string>{"vesmark-linux-x64"});
    EXPECT_FALSE(fs::exists(version_dir() / ".npm-cache"));
    EXPECT_EQ(names_in(harness_dir()), std::set<std::string>{testing_support::kHarnessVersion});
    EXPECT_EQ(names_in(runtime()), std::set<std::string>{testing_support::runtime_name()});

    // Installed: a second install finds it and neither downloads nor runs npm.
    auto again = harness::install(base);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->launcher, h->launcher);
    EXPECT_EQ(mirror.hits(), 1);
    EXPECT_EQ(npm_calls(), 1);
}

// Seeds an old version, a staging leftover, an older runtime, a .node- leftover and a plain file.
// Afterwards harness holds only the new version, while runtime keeps the plain file and the .node-
// folder next to the new runtime.
TEST_F(HarnessInstall, ANewVersionReplacesOldVersionsStagingLeftoversAndOldRuntimes) {
    fs::create_directories(harness_dir() / "0.80.0" / "node_modules");
    fs::create_directories(harness_dir() / ".install-0123456789abcdef0123456789abcdef");
    fs::create_directories(runtime() / ("node-v20.0.0-" + harness::platform_key()) / "bin");
    fs::create_directories(runtime() / ".node-0123456789abcdef0123456789abcdef");
    dir.write("base/runtime/notes.txt", "kept");
    auto h = harness::install(base);
    ASSERT_TRUE(h) << h.error().full_text();
    EXPECT_EQ(names_in(harness_dir()), std::set<std::string>{testing_support::kHarnessVersion});
    EXPECT_EQ(names_in(runtime()), (std::set<std::string>{testing_support::runtime_name(), "notes.txt",
                                                          ".node-0123456789abcdef0123456789abcdef"}));
    EXPECT_EQ(read_file(runtime() / "notes.txt"), "kept");
}

TEST_F(HarnessInstall, ADigestOffByOneDigitLeavesTheRuntimeUntouched) {
    std::string digest = testing_support::sha256_hex(archive);
    // Changes one hex digit, so the digest keeps its form but not its value.
    digest[17] = digest[17] == '0' ? '1' : '0';
    set_manifest(digest);
    dir.write("base/runtime/notes.txt", "kept");
    fs::create_directories(runtime() / ("node-v20.0.0-" + harness::platform_key()));
    auto h = harness::install(base);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().full_text(), "the Node.js download didn't match its checksum, so it wasn't used");
    // The archive is fetched once, the old runtime folder and notes file remain, and npm never
    // runs.
    EXPECT_EQ(mirror.hits(), 1);
    EXPECT_EQ(names_in(runtime()),
              (std::set<std::string>{"notes.txt", "node-v20.0.0-" + harness::platform_key()}));
    EXPECT_FALSE(fs::exists(harness_dir()));
    EXPECT_EQ(npm_calls(), 0);
}

// Each row starts from an empty base with a fake node already in the runtime folder. v22.18.9 is
// below the 22.19.0 minimum, one row lacks npm, and "v24" is not a full version, so those three
// download.
TEST_F(HarnessInstall, ANodeInPlaceIsUsedFromTheMinimumVersionOn) {
    struct Row {
        const char* version;
        bool with_npm;
        bool downloads;
    };
    const Row rows[] = {
        {"v22.19.0", true, false}, {"v24.21.0", true, false},
        {"v22.18.9", true, true},  {"v24.21.0", false, true},  // no npm: not usable even though node runs
        {"v24", true, true},                                   // no version
    };
    for (const Row& r : rows) {
        fs::remove_all(base);
        testing_support::make_fake_node(node_folder(), r.version, r.with_npm);
        const int hits = mirror.hits();
        auto h = harness::install(base);
        ASSERT_TRUE(h) << r.version << ": " << h.error().full_text();
        EXPECT_EQ(mirror.hits() - hits, r.downloads ? 1 : 0) << r.version;
        // What runs the harness now: the one in place, or the download.
        const auto used = harness::usable_node(h->node, {0, 0, 0});
        ASSERT_TRUE(used) << r.version;
        EXPECT_EQ(h->node, node_folder());
        // The downloaded node reports v24.21.0, fake_node_archive's default, so the script text
        // shows which node ended up in the folder.
        EXPECT_NE(read_file(node_folder() / "bin/node").find(r.downloads ? "v24.21.0" : r.version),
                  std::string::npos)
            << r.version;
    }
}

TEST_F(HarnessInstall, NodeFolderChecks) {
    struct Row {
        const char* name;
        const char* version;
        bool with_npm;
        bool usable;
    };
    // A node exactly at the 22.19.0 minimum passes. "24" and "hello" fail because they are not
    // versions with dots.
    const Row rows[] = {
        {"minimum", "v22.19.0", true, true},       {"below the minimum", "v22.18.9", true, false},
        {"without npm", "v24.21.0", false, false}, {"no dot", "24", true, false},
        {"not a version", "hello", true, false},
    };
    for (const Row& r : rows) {
        TempDir d;
        testing_support::make_fake_node(d.path(), r.version, r.with_npm);
        EXPECT_EQ(harness::usable_node(d.path(), {22, 19, 0}).has_value(), r.usable) << r.name;
    }
    // An empty folder has no node at all, so even a 0.0.0 minimum fails.
    TempDir empty;
    EXPECT_FALSE(harness::usable_node(empty.path(), {0, 0, 0}));
}

// A second mirror serves an archive without npm, and the manifest names its digest, so the
// download passes the checksum and fails only when the node is tried.
TEST_F(HarnessInstall, ADownloadedNodeWithoutNpmDoesNotRunHere) {
    const std::string without_npm = testing_support::fake_node_archive("v24.21.0", false);
    testing_support::NodeMirror other(without_npm);
    ScopedEnv url("PYRVANE_NODE_URL", other.url());
    set_manifest(testing_support::sha256_hex(without_npm));
    auto h = harness::install(base);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().full_text(), "the downloaded Node.js doesn't run on this computer");
    EXPECT_EQ(npm_calls(), 0);
}

TEST_F(HarnessInstall, DownloadFailuresSayWhy) {
    struct Row {
        std::optional<std::string> url;
        std::string want;
    };
    // An unset URL and an empty URL give the same error; a plain http address that is not loopback
    // is refused; a wrong path on the real mirror gets its 404.
    const Row rows[] = {
        {std::nullopt, "downloading Node.js: no Node.js download address is set (PYRVANE_NODE_URL)"},
        {"", "downloading Node.js: no Node.js download address is set (PYRVANE_NODE_URL)"},
        {"http://example.org/dist",
         "downloading Node.js: the Node.js download address must be https, or http to this computer"},
        {mirror.url() + "/elsewhere", "downloading Node.js: the server answered 404"},
    };
    for (const Row& r : rows) {
        ScopedEnv url("PYRVANE_NODE_URL", r.url);
        auto h = harness::install(base);
        ASSERT_FALSE(h);
        EXPECT_EQ(h.error().full_text(), r.want);
        // None of these failures leaves a runtime folder behind.
        EXPECT_FALSE(fs::exists(runtime() / testing_support::runtime_name()));
    }
    // A mirror given with a trailing "/" is the same mirror.
    ScopedEnv url("PYRVANE_NODE_URL", mirror.url() + "/");
    EXPECT_TRUE(harness::install(base));
}

TEST_F(HarnessInstall, NpmFailuresLeaveNoStagingFolder) {
    struct Row {
        const char* mode;
        std::string want;
    };
    // The fail mode's error line has 260 characters. The expected message keeps its first 200 and
    // adds an ellipsis, and the blank lines written before it are left out.
    const std::string line = testing_support::fake_npm_error_line();
    const Row rows[] = {
        {"fail", "npm couldn't install Vesmark Harness: " + line.substr(0, 200) + "…"},
        {"nolauncher", "Vesmark Harness installed without its `vesmark` program"},
        {"badlauncher", "the installed Vesmark Harness doesn't run"},
    };
    for (const Row& r : rows) {
        ScopedEnv m("FAKE_NPM_MODE", std::string(r.mode));
        auto h = harness::install(base);
        ASSERT_FALSE(h) << r.mode;
        EXPECT_EQ(h.error().full_text(), r.want) << r.mode;
        // After each failure the harness folder holds nothing, so no staging folder is left
        // behind.
        EXPECT_EQ(names_in(harness_dir()), std::set<std::string>{}) << r.mode;
    }
    // The Node.js was kept: the next try does not download it again.
    EXPECT_EQ(mirror.hits(), 1);
    EXPECT_TRUE(harness::install(base));
    EXPECT_EQ(mirror.hits(), 1);
}

TEST_F(HarnessInstall, NoManifestMeansNothingToInstall) {
    // A manifest of {} means there is nothing to install, and the mirror is never asked.
    dir.write("manifest.json", "{}");
    auto h = harness::install(base);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().full_text(), "this build has no Vesmark Harness to install");
    EXPECT_EQ(mirror.hits(), 0);
}

// Two threads call ensure_installed at once. Both succeed with the same launcher, npm runs once,
// the mirror is hit once, and the status afterwards is ready from the bundled source.
TEST_F(HarnessInstall, TwoConcurrentEnsuresRunNpmOnce) {
    std::optional<pv::Result<harness::HarnessProgram>> a, b;
    std::thread ta([&] { a.emplace(harness::ensure_installed()); });
    std::thread tb([&] { b.emplace(harness::ensure_installed()); });
    ta.join();
    tb.join();
    ASSERT_TRUE(*a) << a->error().full_text();
    ASSERT_TRUE(*b) << b->error().full_text();
    EXPECT_EQ((*a)->launcher, (*b)->launcher);
    EXPECT_EQ((*a)->folder, support() / "harness" / testing_support::kHarnessVersion);
    EXPECT_EQ(npm_calls(), 1);
    EXPECT_EQ(mirror.hits(), 1);
    const harness::HarnessStatus st = harness::status(false);
    EXPECT_EQ(st.status, "ready");
    EXPECT_EQ(st.source, "bundled");
    EXPECT_EQ(st.version, testing_support::kHarnessVersion);
}

TEST_F(HarnessInstall, AFailedEnsureIsKeptAsTheStatusUntilTheNextTry) {
    // With the URL unset the ensure fails, and its message then appears in the failed status.
    ScopedEnv url("PYRVANE_NODE_URL", std::nullopt);
    ASSERT_FALSE(harness::ensure_installed());
    const harness::HarnessStatus st = harness::status(false);
    EXPECT_EQ(pv::json::compact(st.to_value()),
              R"x({"message":"downloading Node.js: no Node.js download address is set (PYRVANE_NODE_URL)",)x"
              R"x("status":"failed","version":"0.87.1-vesmark.5"})x");
    // Found on the computer wins over everything.
    EXPECT_EQ(pv::json::compact(harness::status(true).to_value()),
              R"({"source":"path","status":"ready","version":null})");
}

// Block mode holds npm until the release file exists, so the status can be read while the install
// is under way.
TEST_F(HarnessInstall, ALaunchStopsWaitingWhileTheInstallGoesOn) {
    const fs::path started = dir.path() / "npm-started";
    const fs::path release = dir.path() / "npm-release";
    ScopedEnv m("FAKE_NPM_MODE", std::string("block"));
    ScopedEnv s("FAKE_NPM_STARTED", started.string());
    ScopedEnv r("FAKE_NPM_RELEASE", release.string());

    // A deadline 200 ms ahead passes while npm is held, so the call returns the still-downloading
    // error as the install goes on.
    auto waited = harness::start_install_thread(std::chrono::steady_clock::now() + 200ms);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().full_text(),
              "Vesmark Harness is still downloading (only the first time). Try again in a minute.");

    // npm runs: the status and the serve's harness event say "installing".
    ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
    // Read only after npm has signalled that it started.
    EXPECT_EQ(harness::status(false).status, "installing");
    const auto services = serve::engine_services(nullptr);
    const auto event = services.harness_status();
    EXPECT_EQ(event["status"], "installing");
    EXPECT_FALSE(event.contains("path"));

    // Creating the release file lets the fake npm finish.
    std::ofstream(release) << "go";
    ASSERT_TRUE(eventually([&] { return harness::status(false).status == "ready"; }));
    EXPECT_EQ(npm_calls(), 1);
    // Now found at once, without waiting.
    auto now = harness::start_install_thread(std::chrono::steady_clock::now());
    // Even a deadline of now succeeds, because the harness is already installed.
    ASSERT_TRUE(now) << now.error().full_text();
    EXPECT_EQ(now->version, testing_support::kHarnessVersion);
}

}  // namespace
