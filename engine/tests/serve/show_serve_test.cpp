// Show me through `pyrvane-engine serve`: request lines in, events out.
// Guides whose targets are only marked on the captured picture need no
// driver; with the fake driver serving (PYRVANE_CUA_BIN) its MCP server
// answers "list_windows" and "get_window_state" from fixture files, which the
// tests rewrite to move windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/atomic_write.h"
#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/mcp_sdk.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

constexpr auto kSoon = 20s;  // generous: the suite runs in parallel

// Prefix test: matches "showQuery", "showCapture" and "showState", but not "hello" or the
// "computer" status events that the same output stream carries.
bool is_show(const std::string& line) { return testing_support::type_of(line).rfind("show", 0) == 0; }

// Reads the whole file as bytes; a missing file leaves the stream unopened and yields an empty
// string, which the fixture destructor relies on when no driver was started.
std::string text_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "type/phase" of an event, with the reason of "ended".
std::string kind_of(const json& e) {
    // A missing "type" gives "", so an empty object from a timed-out read never matches an
    // expected kind; e.g. {"type":"showState","phase":"ended","reason":"limit"} gives
    // "showState/ended limit".
    std::string k = e.value("type", "");
    if (e.contains("phase")) k += "/" + e["phase"].get<std::string>();
    if (e.contains("reason")) k += " " + e["reason"].get<std::string>();
    return k;
}

using Kinds = std::vector<std::string>;

// Each test gets a private temp tree and points the engine's per-user directories into it, so
// parallel tests share no state or driver files.
struct ServeShow : ::testing::Test {
    ServeShow() {
        // The directories are created before the engine starts, so none of its paths depend on the
        // engine creating them itself.
        for (const char* d : {"local", "home", "roaming", "run"})
            std::filesystem::create_directories(tmp.path() / d);
        ::chmod((tmp.path() / "run").c_str(), 0700);
    }

    // The pid file is written under the engine's LOCALAPPDATA; with no file the string is empty
    // and nothing is signalled.
    ~ServeShow() override {
        // A driver left behind by a failed test does not outlive it.
        const std::string pid = text_of(tmp.path() / "local" / "Vesmark Pyrvane" / "cua-driver.pid");
        // A negative pid makes kill signal the whole process group, so children of the driver go
        // too; std::stol throws if the file holds no number.
        if (!pid.empty()) ::kill(-static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }

    // Extra variables are appended after the four directory overrides; the first line on stdout
    // must be a "hello" event, and failures are only EXPECTs, so the process is still returned.
    std::unique_ptr<LiveProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> env = {"LOCALAPPDATA=" + (tmp.path() / "local").string(),
                                        "APPDATA=" + (tmp.path() / "roaming").string(),
                                        "USERPROFILE=" + (tmp.path() / "home").string(),
                                        "XDG_RUNTIME_DIR=" + (tmp.path() / "run").string()};
        env.insert(env.end(), extra.begin(), extra.end());
        auto p = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), env);
        EXPECT_TRUE(p->started());
        EXPECT_EQ(testing_support::type_of(p->read_line(LiveProcess::out, kSoon).value_or("")), "hello");
        return p;
    }

    // ASSERT_TRUE returns only from this helper, so a failed write is recorded while the calling
    // test keeps going.
    static void send(LiveProcess& p, const json& request) { ASSERT_TRUE(p.write(request.dump() + "\n")); }

    // The next Show me event.
    static json next(LiveProcess& p) {
        // Lines that are not Show me events are passed over, so interleaved computer events do not
        // disturb the expected sequence.
        auto line = p.read_line_where(LiveProcess::out, kSoon, is_show);
        EXPECT_TRUE(line.has_value()) << "no Show me event";
        // On timeout an empty object is returned instead of throwing, so the test fails on its
        // comparisons rather than crashing.
        return line ? json::parse(*line) : json::object();
    }
    // The kinds of the next n Show me events, the last one kept.
    static Kinds next_kinds(LiveProcess& p, std::size_t n, json* last = nullptr) {
        // Reads exactly n events in order; when last is given it ends up holding the n-th, e.g.
        // the showCapture whose captureId a test needs next.
        Kinds out;
        for (std::size_t i = 0; i < n; ++i) {
            json e = next(p);
            out.push_back(kind_of(e));
            if (last) *last = e;
        }
        return out;
    }

    // A new guide; gives its first captureId.
    static std::string start_guide(LiveProcess& p, const std::string& run) {
        // Every start is answered with a capture request followed by the "looking" state; the
        // returned id is "" if the capture event carried none.
        send(p, {{"type", "show.start"}, {"runId", run}});
        json capture = next(p);
        EXPECT_EQ(kind_of(capture), "showCapture");
        EXPECT_EQ(kind_of(next(p)), "showState/looking");
        return capture.value("captureId", "");
    }

    // The display is 1920x1080 and the picture 960x540, so image coordinates are half of screen
    // ones; pid 4242 matches the desktop's own window in the driver fixtures, which the engine
    // must leave out.
    static json captured(const std::string& run, const std::string& capture_id, int step, bool marked_only,
                         bool app_watches = false) {
        return {{"type", "show.captured"},
                {"runId", run},
                {"captureId", capture_id},
                {"step", step},
                {"display", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
                {"imageWidth", 960},
                {"imageHeight", 540},
                {"excludePids", {4242}},
                {"markedOnly", marked_only},
                {"appWatchesScreen", app_watches}};
    }

    // The round must equal the engine's current round and the captureId the current capture, or
    // the answer is ignored.
    static json result(const std::string& run, int round, const std::string& capture_id, json answer) {
        return {{"type", "show.result"},
                {"runId", run},
                {"round", round},
                {"captureId", capture_id},
                {"result", answer}};
    }

    testing_support::TempDir tmp;
};

// An answer with no target; the engine replies with the "notVisible" state and waits for next or
// again.
const json kNotVisible = {{"guidance", {{"kind", "not_visible"}}}};

TEST_F(ServeShow, MarkedOnlyRounds) {
    auto p = start();
    // Without a driver, markedOnly captures yield no elements, so the query below lists none.
    std::string cap = start_guide(*p, "run-1");

    send(*p, captured("run-1", cap, 1, true));
    json query = next(*p);
    // The first round of a new guide has no goal yet (goalId null) and nothing shown so far.
    EXPECT_EQ(query, json({{"type", "showQuery"},
                           {"runId", "run-1"},
                           {"step", 1},
                           {"round", 1},
                           {"captureId", cap},
                           {"goalId", nullptr},
                           {"elements", json::array()},
                           {"shown", json::array()}}));
    EXPECT_EQ(kind_of(next(*p)), "showState/asking");

    send(*p, result("run-1", 1, cap,
                    {{"goalId", "g"},
                     {"instruction", "Open the menu"},
                     {"guidance", {{"kind", "target"}, {"box", {10.04, 20.25, 100, 50}}}}}));
    json shown = next(*p);
    EXPECT_EQ(kind_of(shown), "showState/showing");
    // Box values come back rounded to one decimal: 10.04 gives 10.0 and 20.25 gives 20.3, while
    // 100 and 50 become floats.
    EXPECT_EQ(shown["target"], json({{"image", {10.0, 20.3, 100.0, 50.0}}}));
    // A target given by a box on the picture is not live, since nothing watches it on screen.
    EXPECT_EQ(shown["live"], false);
    // Only the lifetime is checked, as the absolute times depend on the clock.
    EXPECT_EQ(shown["expiresAt"].get<std::uint64_t>() - shown["issuedAt"].get<std::uint64_t>(), 120000u);

    send(*p, {{"type", "show.next"}, {"runId", "run-1"}, {"step", 1}});
    json capture;
    // Moving on first hides the shown target, then asks for a capture of step 2.
    EXPECT_EQ(next_kinds(*p, 2, &capture), (Kinds{"showState/hide", "showCapture"}));
    EXPECT_EQ(capture["step"], 2);
    EXPECT_EQ(kind_of(next(*p)), "showState/looking");

    send(*p, captured("run-1", capture["captureId"], 2, true));
    query = next(*p);
    // The instruction shown at step 1 is carried into later queries, as is the goal it named.
    EXPECT_EQ(query["shown"], json::array({"Open the menu"}));
    EXPECT_EQ(query["goalId"], "g");
    EXPECT_EQ(kind_of(next(*p)), "showState/asking");
    send(*p, result("run-1", 2, capture["captureId"], kNotVisible));
    EXPECT_EQ(kind_of(next(*p)), "showState/notVisible");

    // Again repeats the current step: hide, capture and looking, with the step still 2.
    send(*p, {{"type", "show.again"}, {"runId", "run-1"}});
    EXPECT_EQ(next_kinds(*p, 3, &capture), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    EXPECT_EQ(capture["step"], 2);

    send(*p, {{"type", "show.stop"}, {"runId", "run-1"}});
    json ended = next(*p);
    EXPECT_EQ(kind_of(ended), "showState/ended stopped");
    EXPECT_EQ(ended["step"], 2);
    // Two captures were accepted, one per step, so the round count stands at 2.
    EXPECT_EQ(ended["round"], 2);
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    // A shutdown request ends the process with status 0.
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

TEST_F(ServeShow, NextAtStepEightEndsTheGuide) {
    auto p = start();
    std::string cap = start_guide(*p, "r");
    // Each step does one full round and ends on notVisible before show.next moves on.
    for (int step = 1; step <= 8; ++step) {
        send(*p, captured("r", cap, step, true));
        EXPECT_EQ(next_kinds(*p, 2), (Kinds{"showQuery", "showState/asking"}));
        send(*p, result("r", step, cap, kNotVisible));
        EXPECT_EQ(kind_of(next(*p)), "showState/notVisible");
        send(*p, {{"type", "show.next"}, {"runId", "r"}, {"step", step}});
        // The guide allows eight steps: show.next at step 8 ends it with reason "limit" and no
        // hide event precedes it.
        if (step == 8) {
            EXPECT_EQ(kind_of(next(*p)), "showState/ended limit");
            break;
        }
        json looking;
        ASSERT_EQ(next_kinds(*p, 3, &looking), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
        EXPECT_EQ(looking["step"], step + 1);
        // Each step has a new captureId; sending an old one would be ignored as stale.
        cap = looking["captureId"];
    }
}

TEST_F(ServeShow, NoRoundAfterSixteenAcceptedCaptures) {
    auto p = start();
    std::string cap = start_guide(*p, "r");
    // All rounds stay at step 1 and repeat through show.again, so only the round count grows: the
    // answer for round n must carry n.
    for (int round = 1; round <= 16; ++round) {
        send(*p, captured("r", cap, 1, true));
        EXPECT_EQ(next_kinds(*p, 2), (Kinds{"showQuery", "showState/asking"}));
        send(*p, result("r", round, cap, kNotVisible));
        EXPECT_EQ(kind_of(next(*p)), "showState/notVisible");
        send(*p, {{"type", "show.again"}, {"runId", "r"}});
        if (round == 16) {
            // After the sixteenth accepted capture, again still hides the target but then ends the
            // guide rather than asking for a seventeenth capture.
            EXPECT_EQ(next_kinds(*p, 2), (Kinds{"showState/hide", "showState/ended limit"}));
            break;
        }
        json looking;
        ASSERT_EQ(next_kinds(*p, 3, &looking), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
        cap = looking["captureId"];
    }
}

// A new start replaces the running guide; a stale capture, a stop of another
// run and messages that do not fit are ignored; bad geometry ends the guide.
TEST_F(ServeShow, ReplacedIgnoredAndCaptureFailed) {
    auto p = start();
    start_guide(*p, "a");
    // A start with another runId first ends guide "a" (its runId is on the event), then begins "b"
    // with a new capture.
    send(*p, {{"type", "show.start"}, {"runId", "b"}});
    json ended = next(*p);
    EXPECT_EQ(kind_of(ended), "showState/ended replaced");
    EXPECT_EQ(ended["runId"], "a");
    json capture = next(*p);
    EXPECT_EQ(kind_of(capture), "showCapture");
    EXPECT_EQ(capture["runId"], "b");
    const std::string first = capture["captureId"];
    EXPECT_EQ(kind_of(next(*p)), "showState/looking");

    send(*p, {{"type", "show.again"}, {"runId", "b"}});
    json looking;
    ASSERT_EQ(next_kinds(*p, 3, &looking), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    const std::string second = looking["captureId"];
    // Each capture request has its own id, so the first one is now stale.
    ASSERT_NE(first, second);

    // The three messages before the valid capture produce no events; had any produced one, it
    // would be read first below and the expected kinds would not match.
    send(*p, captured("b", first, 1, true));   // stale
    send(*p, captured("b", second, 2, true));  // another step
    send(*p, {{"type", "show.stop"}, {"runId", "a"}});
    send(*p, captured("b", second, 1, true));
    EXPECT_EQ(next_kinds(*p, 2), (Kinds{"showQuery", "showState/asking"}));

    // While asking, again is ignored, a capture is not expected, and results for another round or
    // capture are dropped; only the last result, whose answer is not an object, is taken and gives
    // notVisible with reason bad_answer.
    send(*p, {{"type", "show.again"}, {"runId", "b"}});  // asking
    send(*p, captured("b", second, 1, true));            // not capturing
    send(*p, result("b", 2, second, kNotVisible));       // another round
    send(*p, result("b", 1, first, kNotVisible));        // another capture
    send(*p, result("b", 1, second, "not an object"));
    json verdict = next(*p);
    EXPECT_EQ(kind_of(verdict), "showState/notVisible bad_answer");

    send(*p, {{"type", "show.again"}, {"runId", "b"}});
    ASSERT_EQ(next_kinds(*p, 3, &looking), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    json bad = captured("b", looking["captureId"], 1, true);
    // A fractional display width is rejected as geometry and ends the guide with capture_failed.
    bad["display"]["w"] = 0.5;
    send(*p, bad);
    EXPECT_EQ(kind_of(next(*p)), "showState/ended capture_failed");

    // No guide: nothing is answered until the next start.
    send(*p, {{"type", "show.next"}, {"runId", "b"}, {"step", 1}});
    send(*p, {{"type", "show.again"}, {"runId", "b"}});
    send(*p, result("b", 1, second, kNotVisible));
    send(*p, {{"type", "show.stop"}, {"runId", "b"}});
    // With no guide running, the four earlier messages get no reply, so the first Show me event
    // read is the new run's capture.
    send(*p, {{"type", "show.start"}, {"runId", "c"}});
    capture = next(*p);
    EXPECT_EQ(kind_of(capture), "showCapture");
    EXPECT_EQ(capture["runId"], "c");
}

// [SECTION] with the fake driver

struct ServeShowDriver : ServeShow {
    void SetUp() override {
        // Both tools are looked up on PATH; without either the fake driver's MCP server cannot
        // run, so the test is skipped instead of failing.
        const std::string node = testing_support::program_in_path("node");
        const std::string npm = testing_support::program_in_path("npm");
        if (node.empty() || npm.empty())
            GTEST_SKIP() << "node or npm is not installed (scripts/install-deps.sh installs npm); the fake "
                            "driver's MCP server needs both";
        auto modules = testing_support::mcp_sdk_modules(npm);
        ASSERT_TRUE(modules.ok()) << modules.error().full_text();
        // The SDK modules' location is handed to node through NODE_PATH when the engine is
        // started.
        node_path = modules->string();
        write_windows(0);
        // Elements are keyed by window id: window 7 holds a button, a static text and a checkbox;
        // window 8 belongs to the excluded pid.
        write_file(tmp.path() / "elements.json",
                   json{{"7",
                         {{{"role", "AXButton"},
                           {"label", "Save"},
                           {"frame", {{"x", 100}, {"y", 100}, {"width", 80}, {"height", 30}}}},
                          {{"role", "AXStaticText"},
                           {"label", "Hello"},
                           {"frame", {{"x", 100}, {"y", 150}, {"width", 80}, {"height", 30}}}},
                          {{"role", "check_box"},
                           {"label", "Wrap"},
                           {"value", "1"},
                           {"frame", {{"x", 110}, {"y", 200}, {"width", 20}, {"height", 20}}}}}},
                        {"8",
                         {{{"role", "button"},
                           {"label", "Mine"},
                           {"frame", {{"x", 900}, {"y", 100}, {"width", 80}, {"height", 30}}}}}}});
    }

    // The fake server reads these files while the engine runs; writing to a temp file and renaming
    // it over the target means a reader sees the old or the new content, never half a file.
    static void write_file(const std::filesystem::path& path, const json& value) {
        const std::filesystem::path temp = path.string() + ".tmp";
        // The unnamed stream is flushed and closed at the end of this statement, before the
        // rename.
        std::ofstream(temp) << value.dump();
        std::filesystem::rename(temp, path);
    }

    // Window 7 at (x, 0), the desktop's own window 8 (pid 4242), and a
    // window off the display.
    void write_windows(int x) {
        // Windows differ only in pid, id, horizontal position and z order; each is 800x600 at y 0
        // and on screen.
        auto window = [](int pid, int id, int wx, int z) {
            return json{{"pid", pid},
                        {"window_id", id},
                        {"app_name", "App"},
                        {"title", "T"},
                        {"bounds", {{"x", wx}, {"y", 0}, {"width", 800}, {"height", 600}}},
                        {"z_index", z},
                        {"is_on_screen", true},
                        {"layer", 0}};
        };
        // Window 9 at x 3000 lies past the 1920-wide display, so it is not asked for elements.
        write_file(
            tmp.path() / "windows.json",
            json{{"windows", {window(500, 7, x, 1), window(4242, 8, 800, 2), window(501, 9, 3000, 3)}}});
    }

    std::unique_ptr<LiveProcess> start_with_driver() {
        // The fake driver binary replaces the real one, reads its fixtures from the paths given
        // here and logs each tool it is called with to tools.log.
        auto p = start({"PYRVANE_CUA_BIN=" + std::string(PV_FAKE_CUA_DRIVER_BIN), "NODE_PATH=" + node_path,
                        "PV_FAKE_CUA_WINDOWS=" + (tmp.path() / "windows.json").string(),
                        "PV_FAKE_CUA_ELEMENTS=" + (tmp.path() / "elements.json").string(),
                        "PV_FAKE_CUA_TOOL_LOG=" + tools().string()});
        // The computer subsystem must be prepared before guides can ask the driver; events with
        // status "installing" are skipped until a final status arrives.
        send(*p, {{"type", "computer.prepare"}, {"enabled", true}, {"restart", false}});
        auto ready = p->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
            // Parsing without exceptions turns a malformed line into a non-object, which is simply
            // passed over.
            auto j = json::parse(l, nullptr, false);
            return j.is_object() && j.value("type", "") == "computer" &&
                   j.value("status", "") != "installing";
        });
        EXPECT_TRUE(ready && json::parse(*ready)["status"] == "ready")
            << ready.value_or("(no computer event)");
        return p;
    }

    std::filesystem::path tools() const { return tmp.path() / "tools.log"; }

    std::string node_path;
};

TEST_F(ServeShowDriver, ControlsATargetByControlAndTheWindowWatch) {
    auto p = start_with_driver();
    std::string cap = start_guide(*p, "r");
    send(*p, captured("r", cap, 1, false));
    json query = next(*p);
    ASSERT_EQ(kind_of(query), "showQuery");
    // Half-size picture; the static text is no control; the desktop's window
    // and the one off the display are not asked.
    EXPECT_EQ(query["elements"], json::parse(R"([[1,"button","Save",[50.0,50.0,40.0,15.0]],
                                                 [2,"checkbox","Wrap",[55.0,100.0,10.0,10.0]]])"));
    EXPECT_EQ(kind_of(next(*p)), "showState/asking");

    // Control 1 names the Save button, so the target's box is taken from that element and the
    // target is live.
    send(*p, result("r", 1, cap, {{"guidance", {{"kind", "target"}, {"control", 1}}}}));
    json shown = next(*p);
    ASSERT_EQ(kind_of(shown), "showState/showing");
    EXPECT_EQ(shown["live"], true);
    EXPECT_EQ(shown["target"]["image"], json::parse("[50.0,50.0,40.0,15.0]"));

    // The window moves: the engine's watch ends the target.
    write_windows(40);
    json looking;
    EXPECT_EQ(next_kinds(*p, 4, &looking),
              (Kinds{"showState/hide", "showState/changed", "showCapture", "showState/looking"}));
    cap = looking["captureId"];

    // A capture that the app watches: show.changed is taken.
    send(*p, captured("r", cap, 1, false, true));
    query = next(*p);
    EXPECT_EQ(query["elements"], json::array());
    EXPECT_EQ(kind_of(next(*p)), "showState/asking");
    send(*p, {{"type", "show.changed"}, {"runId", "r"}, {"captureId", cap}, {"step", 1}});
    EXPECT_EQ(next_kinds(*p, 4, &looking),
              (Kinds{"showState/hide", "showState/changed", "showCapture", "showState/looking"}));
    cap = looking["captureId"];

    // markedOnly: show.changed is not taken.
    send(*p, captured("r", cap, 1, true, true));
    EXPECT_EQ(next_kinds(*p, 2), (Kinds{"showQuery", "showState/asking"}));
    // With markedOnly, show.changed produces nothing, so the next event read is the one answering
    // stop.
    send(*p, {{"type", "show.changed"}, {"runId", "r"}, {"captureId", cap}, {"step", 1}});
    send(*p, {{"type", "show.stop"}, {"runId", "r"}});
    EXPECT_EQ(kind_of(next(*p)), "showState/ended stopped");

    const std::string log = text_of(tools());
    // The log shows that the driver was asked for a window's state.
    EXPECT_NE(log.find("get_window_state\n"), std::string::npos) << log;
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

TEST_F(ServeShowDriver, TheEndOfInputEndsTheSessionWithoutAnEvent) {
    auto p = start_with_driver();
    std::string cap = start_guide(*p, "r");
    send(*p, captured("r", cap, 1, false));
    EXPECT_EQ(next_kinds(*p, 2), (Kinds{"showQuery", "showState/asking"}));
    // Closing stdin ends the serve session; the running guide is not reported as ended.
    p->close_input();
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    const std::string rest = p->read_rest(LiveProcess::out, 2s);
    EXPECT_EQ(rest.find("\"show"), std::string::npos) << rest;
    const std::string log = text_of(tools());
    // "end_session\n" is 12 characters; the size check keeps the substr below in range, and the
    // check shows end_session was the last tool called.
    ASSERT_GE(log.size(), 12u);
    EXPECT_EQ(log.substr(log.size() - 12), "end_session\n") << log;
}

}  // namespace
