// `pyrvane-engine harness` and `vesmark-token` through the real program, and
// the account hand-over and start-up `installed` event of `serve`: the status
// line for each way a harness can be there, the install line against a
// loopback Node.js mirror (fake npm, no registry), the token file's cases,
// and vesmark.session writing and deleting the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness/fake_node.h"
#include "harness/program_paths.h"
#include "platform/support.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Ran;
using testing_support::TempDir;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <class F>
bool eventually(F holds, std::chrono::milliseconds within = 20s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (holds()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return holds();
}

// A made-up profile and a PATH with only the system's programs on it.
struct Profile {
    TempDir dir;
    fs::path support = dir.path() / "local" / "Vesmark Pyrvane";

    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        std::vector<std::string> e = {"LOCALAPPDATA=" + (dir.path() / "local").string(),
                                      "USERPROFILE=" + (dir.path() / "home").string(),
                                      "HOME=" + (dir.path() / "home").string(),
                                      "PATH=/usr/bin:/bin",
                                      "PYRVANE_HARNESS_BIN=",
                                      "PYRVANE_HARNESS_NODE_BIN=",
                                      "PYRVANE_HARNESS_MANIFEST=",
                                      "PYRVANE_NODE_URL="};
        // An entry of `more` replaces the default of the same name.
        for (const std::string& m : more) {
            const std::string name = m.substr(0, m.find('=') + 1);
            std::erase_if(e, [&](const std::string& x) { return x.starts_with(name); });
            e.push_back(m);
        }
        return e;
    }
};

TEST(HarnessCli, StatusLineForEachWayTheHarnessIsThere) {
    struct Row {
        const char* name;
        std::function<std::vector<std::string>(const Profile&)> setup;
        std::string want;
    };
    const Row rows[] = {
        {"nothing installed", [](const Profile&) { return std::vector<std::string>{}; },
         R"({"status":"missing","version":"0.87.1-vesmark.5"})"},
        {"an override naming a file",
         [](const Profile& p) {
             const fs::path bin = p.dir.write("tools/my-vesmark", "#!/bin/sh\n");
             return std::vector<std::string>{"PYRVANE_HARNESS_BIN=" + bin.string()};
         },
         R"({"source":"bundled","status":"ready","version":"dev"})"},
        {"an override naming nothing",
         [](const Profile& p) {
             return std::vector<std::string>{"PYRVANE_HARNESS_BIN=" + (p.dir.path() / "none").string()};
         },
         R"({"status":"missing","version":"0.87.1-vesmark.5"})"},
        {"a vesmark program on PATH",
         [](const Profile& p) {
             const fs::path bin = p.dir.write("bin/vesmark", "#!/bin/sh\n");
             ::chmod(bin.c_str(), 0755);
             return std::vector<std::string>{"PATH=" + bin.parent_path().string() + ":/usr/bin:/bin"};
         },
         R"({"source":"path","status":"ready","version":null})"},
        {"an installed copy",
         [](const Profile& p) {
             const fs::path folder = p.support / "harness" / testing_support::kHarnessVersion;
             p.dir.write(fs::relative(harness::launcher_path(folder), p.dir.path()).string(), "#!/bin/sh\n");
             const fs::path node = p.support / "runtime" / testing_support::runtime_name();
             testing_support::make_fake_node(node, "v24.21.0");
             std::ofstream(folder / "node-bin") << node.string() << "\n";
             return std::vector<std::string>{};
         },
         R"({"source":"bundled","status":"ready","version":"0.87.1-vesmark.5"})"},
        {"a manifest that breaks a rule",
         [](const Profile& p) {
             return std::vector<std::string>{"PYRVANE_HARNESS_MANIFEST=" +
                                             p.dir.write("m.json", "{}").string()};
         },
         R"({"status":"missing","version":""})"},
    };
    for (const Row& r : rows) {
        Profile p;
        const auto more = r.setup(p);
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"harness"}, std::vector<std::string>{"harness", "status"}}) {
            const Ran ran = testing_support::run_engine(words, "", p.env(more));
            EXPECT_EQ(ran.status, 0) << r.name << ": " << ran.err;
            EXPECT_EQ(ran.out, r.want + "\n") << r.name;
        }
    }
}

TEST(HarnessCli, AnUnknownWordIsRefused) {
    Profile p;
    for (const char* w : {"bogus", "", "Status", "install-now"}) {
        const Ran ran = testing_support::run_engine({"harness", w}, "", p.env());
        EXPECT_EQ(ran.status, 1) << w;
        EXPECT_EQ(ran.out, "") << w;
        EXPECT_EQ(ran.err, "Error: unknown harness command: " + std::string(w) + "\n");
    }
}

TEST(HarnessCli, InstallIntoARootAgainstALoopbackMirror) {
    Profile p;
    const std::string archive = testing_support::fake_node_archive();
    testing_support::NodeMirror mirror(archive);
    const fs::path manifest =
        p.dir.write("manifest.json", testing_support::manifest_text(testing_support::sha256_hex(archive)));
    const fs::path root = p.dir.path() / "root";
    const fs::path log = p.dir.path() / "npm.log";
    const auto env = p.env({"PYRVANE_HARNESS_MANIFEST=" + manifest.string(),
                            "PYRVANE_NODE_URL=" + mirror.url(), "FAKE_NPM_LOG=" + log.string()});

    const Ran ran = testing_support::run_engine(
        {"harness", "install", "--download-node", "--root", root.string()}, "", env);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string folder = (root / "harness" / testing_support::kHarnessVersion).string();
    const std::string node = (root / "runtime" / testing_support::runtime_name()).string();
    const std::regex line(
        "Vesmark Harness 0\\.87\\.1-vesmark\\.5 at (.*) \\(Node\\.js in (.*)\\), [0-9]+\\.[0-9] s\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ran.out, m, line)) << ran.out;
    EXPECT_EQ(m[1], folder);
    EXPECT_EQ(m[2], node);
    EXPECT_EQ(mirror.hits(), 1);
    // The root install is not the support folder's.
    EXPECT_FALSE(fs::exists(p.support / "harness"));

    // --root as the last word names no folder: the locked install into the
    // support folder runs; it fails here on npm, with the text on stderr.
    const Ran failed =
        testing_support::run_engine({"harness", "install", "--root"}, "",
                                    p.env({"PYRVANE_HARNESS_MANIFEST=" + manifest.string(),
                                           "PYRVANE_NODE_URL=" + mirror.url(), "FAKE_NPM_MODE=fail"}));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(failed.err.starts_with("Error: npm couldn't install Vesmark Harness: npm error code E404 "))
        << failed.err;
    EXPECT_EQ(mirror.hits(), 2);

    // And the status then sees the support folder's install once it is there.
    const Ran installed = testing_support::run_engine(
        {"harness", "install"}, "",
        p.env({"PYRVANE_HARNESS_MANIFEST=" + manifest.string(), "PYRVANE_NODE_URL=" + mirror.url()}));
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(mirror.hits(), 2);  // the runtime from the failed try is used again
    const Ran status = testing_support::run_engine({"harness"}, "",
                                                   p.env({"PYRVANE_HARNESS_MANIFEST=" + manifest.string()}));
    EXPECT_EQ(status.out, R"({"source":"bundled","status":"ready","version":"0.87.1-vesmark.5"})"
                          "\n");
}

TEST(VesmarkTokenCli, PrintsAUsableTokenOrNothingWithExitOne) {
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    struct Row {
        const char* name;
        std::optional<std::string> file;  // none: no file
        bool printed;
    };
    const std::string later = std::to_string(now + 3600);
    const Row rows[] = {
        {"an hour left", R"({"accessToken":"tok","expiresAt":)" + later + "}", true},
        {"60 s left", R"({"accessToken":"tok","expiresAt":)" + std::to_string(now + 60) + "}", false},
        {"a fraction", R"({"accessToken":"tok","expiresAt":)" + later + ".5}", false},
        {"negative", R"({"accessToken":"tok","expiresAt":-5})", false},
        {"not JSON", "tok", false},
        {"a duplicate key", R"({"accessToken":"a","accessToken":"b","expiresAt":)" + later + "}", false},
        {"no file", std::nullopt, false},
    };
    for (const Row& r : rows) {
        Profile p;
        if (r.file) p.dir.write("local/Vesmark Pyrvane/vesmark-token.json", *r.file);
        const Ran ran = testing_support::run_engine({"vesmark-token"}, "", p.env());
        EXPECT_EQ(ran.status, r.printed ? 0 : 1) << r.name;
        EXPECT_EQ(ran.out, r.printed ? R"({"accessToken":"tok","expiresAt":)" + later + "}\n" : "") << r.name;
        EXPECT_EQ(ran.err, "") << r.name;
    }
}

TEST(HarnessServe, StartUpInstalledEventAndTheAccountSession) {
    Profile p;
    fs::create_directories(p.dir.path() / "home");
    testing_support::LiveProcess serve({PV_ENGINE_BIN, "serve"},
                                       p.env({"APPDATA=" + (p.dir.path() / "roaming").string()}));
    ASSERT_TRUE(serve.started());
    // The start-up installed event, with the harness status in it.
    const auto installed = serve.read_line_where(
        testing_support::LiveProcess::out, 30s,
        [](const std::string& l) { return l.find(R"("type":"installed")") != std::string::npos; });
    ASSERT_TRUE(installed);
    EXPECT_NE(installed->find(R"("harness":{"status":"missing","version":"0.87.1-vesmark.5"})"),
              std::string::npos)
        << *installed;

    const fs::path file = p.support / "vesmark-token.json";
    ASSERT_TRUE(serve.write(R"({"type":"vesmark.session","accessToken":"tok-9","expiresAt":4000000000})"
                            "\n"));
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
    EXPECT_EQ(read_file(file), R"({"accessToken":"tok-9","expiresAt":4000000000})");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A harness reads it through vesmark-token meanwhile.
    const Ran token = testing_support::run_engine({"vesmark-token"}, "", p.env());
    EXPECT_EQ(token.out, R"({"accessToken":"tok-9","expiresAt":4000000000})"
                         "\n");

    ASSERT_TRUE(serve.write(R"({"type":"vesmark.session","accessToken":"","expiresAt":4000000000})"
                            "\n"));
    ASSERT_TRUE(eventually([&] { return !fs::exists(file); }));

    // harness.prepare while nothing can be installed: installing, then failed, then installed.
    ASSERT_TRUE(serve.write(R"({"type":"harness.prepare","requestId":"h1"})"
                            "\n"));
    const auto failed = serve.read_line_where(
        testing_support::LiveProcess::out, 30s,
        [](const std::string& l) { return l.find(R"("status":"failed")") != std::string::npos; });
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find(R"("requestId":"h1")"), std::string::npos);
    EXPECT_NE(failed->find("no Node.js download address is set"), std::string::npos) << *failed;

    ASSERT_TRUE(serve.write(R"({"type":"shutdown"})"
                            "\n"));
    EXPECT_EQ(serve.wait_exit(20s), 0);
}

}  // namespace
