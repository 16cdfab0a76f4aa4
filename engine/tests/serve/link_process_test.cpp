// `pyrvane-engine serve` with a fake core: the `vesmark` events the desktop
// reads as the core appears, pairs and is forgotten.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/event_lines.h"
#include "support/fake_core.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing_support::FakeCore;
using testing_support::LiveProcess;

// Fifteen seconds bounds every wait in this file, both for an event line and for the process to
// exit.
constexpr auto kSoon = 15s;  // generous: the suite runs in parallel

struct LinkProcess : ::testing::Test {
    // tmp is declared before core, so it is already built when core takes its runtime path from
    // it. Only local and home are created here; roaming/Vesmark/core/runtime is left missing, and
    // the test expects notInstalled as the first status.
    LinkProcess() : core(tmp.path() / "roaming" / "Vesmark" / "core" / "runtime") {
        std::filesystem::create_directories(tmp.path() / "local");
        std::filesystem::create_directories(tmp.path() / "home");
    }

    // Launches the engine's serve command with LOCALAPPDATA, APPDATA and USERPROFILE pointed into
    // the temp dir. A failed start is recorded as a test failure, but the process object is still
    // returned.
    std::unique_ptr<LiveProcess> start() {
        auto p = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}),
                                               std::vector<std::string>{
                                                   "LOCALAPPDATA=" + (tmp.path() / "local").string(),
                                                   "APPDATA=" + (tmp.path() / "roaming").string(),
                                                   "USERPROFILE=" + (tmp.path() / "home").string(),
                                               });
        EXPECT_TRUE(p->started());
        return p;
    }

    // The next `vesmark` event's value whose status is `status`.
    std::optional<Json> next_status(LiveProcess& p, const std::string& status) {
        // Reads stdout lines until one matches or kSoon runs out. Lines are filtered by type
        // before parsing, so only vesmark events are checked for their status.
        auto line = p.read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
            if (testing_support::type_of(l) != "vesmark") return false;
            return Json::parse(l)["vesmark"]["status"] == status;
        });
        // No match within kSoon gives nullopt, which each caller asserts on.
        if (!line) return std::nullopt;
        return Json::parse(*line)["vesmark"];
    }

    testing_support::TempDir tmp;
    FakeCore core;
};

// Walks the link through the statuses in order: core missing, folder present but not running,
// running without pairing, pairing, connected, then forgotten.
TEST_F(LinkProcess, StatusesThroughPairingAndForget) {
    auto p = start();
    auto first = next_status(*p, "notInstalled");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (Json{{"status", "notInstalled"},
                            {"coreVersion", nullptr},
                            {"paired", false},
                            {"pairingCode", nullptr},
                            {"message", nullptr},
                            {"agentCount", 0}}));

    // Creating the runtime folder alone moves the status from notInstalled to notRunning; the run
    // file comes next.
    std::filesystem::create_directories(tmp.path() / "roaming" / "Vesmark" / "core" / "runtime");
    ASSERT_TRUE(next_status(*p, "notRunning"));

    // With a run file and no saved identity, the engine handshakes as the cli principal and
    // reports readOnly with the core's version.
    core.write_run_file();
    auto read_only = next_status(*p, "readOnly");
    ASSERT_TRUE(read_only);
    EXPECT_EQ((*read_only)["coreVersion"], "1.2.3");
    auto hs = core.seen_method("core.handshake");
    ASSERT_FALSE(hs.empty());
    EXPECT_EQ(hs[0].auth, "Bearer cli-secret");
    EXPECT_EQ(hs[0].body["principal"], (Json{{"kind", "cli"}, {"id", "vesmark-pyrvane"}}));

    // Requests are newline-terminated JSON lines on stdin.
    ASSERT_TRUE(p->write(R"({"type":"vesmark.pair","requestId":"shell-1"})"
                         "\n"));
    auto pairing = next_status(*p, "pairing");
    ASSERT_TRUE(pairing);
    EXPECT_EQ((*pairing)["pairingCode"], "ABC-123");

    // After approval, the client identity file must exist under LOCALAPPDATA and the pairing code
    // must be cleared.
    core.set_pair_state("approved");
    auto connected = next_status(*p, "connected");
    ASSERT_TRUE(connected);
    EXPECT_EQ((*connected)["paired"], true);
    EXPECT_EQ((*connected)["pairingCode"], nullptr);
    EXPECT_TRUE(
        std::filesystem::is_regular_file(tmp.path() / "local" / "Vesmark Pyrvane" / "vesmark-client.json"));

    // Forgetting drops back to readOnly and deletes that identity file.
    ASSERT_TRUE(p->write(R"({"type":"vesmark.forget","requestId":"shell-2"})"
                         "\n"));
    ASSERT_TRUE(next_status(*p, "readOnly"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "local" / "Vesmark Pyrvane" / "vesmark-client.json"));

    // Closing stdin ends serve, and it must exit with code 0.
    p->close_input();
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

}  // namespace
