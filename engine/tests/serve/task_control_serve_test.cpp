// Task control through `pyrvane-engine serve`: pause, stop and continue with
// their events, receipts and stored hold (read back with the sqlite3 shell),
// a restart with the hold stored, and a cards.db that cannot be opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

// Each expected event is waited for at most kSoon unless a call passes its own limit.
constexpr auto kSoon = 20s;  // generous: the suite runs in parallel

// The tests compare whole JSON lines built from these strings, so each must match the engine's
// text byte for byte.
const std::string kPausing = "Pausing app access\u2026 This affects all agents Pyrvane started.";
const std::string kPaused =
    "App access is paused. Background commands may still run; this is not protected takeover.";
const std::string kContinued =
    "App access is available through a fresh driver. Closed questions and old actions were not replayed.";

// The whole file is read as bytes. A missing file leaves the stream failed, so the iterators meet
// at once and the result is empty; the catch covers anything that throws.
std::string text_of(const std::filesystem::path& p) {
    try {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "";
    }
}

// nlohmann::json keeps object keys sorted, so for example hold(false, std::nullopt) dumps as
// {"held":false,"message":null,"type":"computerHold"}. The message is null when none is given.
std::string hold(bool held, const std::optional<std::string>& message) {
    json e = {{"type", "computerHold"}, {"held", held}};
    e["message"] = message ? json(*message) : json(nullptr);
    return e.dump();
}

// The dumped keys come out sorted: message, ok, requestId, type.
std::string result(const std::string& id, bool ok, const std::string& message) {
    return json{{"type", "controlResult"}, {"requestId", id}, {"ok", ok}, {"message", message}}.dump();
}

struct ServeControl : ::testing::Test {
    // Each test gets its own folder tree under a temporary directory. The run folder, used as
    // XDG_RUNTIME_DIR, is limited to its owner.
    ServeControl() {
        for (const char* d : {"local", "home", "roaming", "run", "bin"})
            std::filesystem::create_directories(tmp.path() / d);
        ::chmod((tmp.path() / "run").c_str(), 0700);
    }

    ~ServeControl() override {
        // A driver left behind by a failed test does not outlive it.
        const std::string pid = text_of(support() / "cua-driver.pid");
        // A negative pid sends the signal to the whole process group, so anything the driver
        // started is killed with it.
        if (!pid.empty()) ::kill(-static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }

    // The tests find cards.db, cua-driver.pid and the pty files in this folder under the fake
    // LOCALAPPDATA.
    std::filesystem::path support() const { return tmp.path() / "local" / "Vesmark Pyrvane"; }
    std::filesystem::path db() const { return support() / "cards" / "cards.db"; }

    // All user folders are pointed into the temporary tree. bin is put at the front of PATH, so a
    // program copied there is found before any system one. The fake driver and its call log are
    // named here. start waits for the hello event, so later reads see only the events after it.
    std::unique_ptr<LiveProcess> start(std::vector<std::string> extra = {}) {
        const char* path = std::getenv("PATH");
        std::vector<std::string> e = {
            "LOCALAPPDATA=" + (tmp.path() / "local").string(),
            "APPDATA=" + (tmp.path() / "roaming").string(),
            "USERPROFILE=" + (tmp.path() / "home").string(),
            "XDG_RUNTIME_DIR=" + (tmp.path() / "run").string(),
            "PATH=" + (tmp.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
            "PYRVANE_CUA_BIN=" + std::string(PV_FAKE_CUA_DRIVER_BIN),
            "PV_FAKE_CUA_LOG=" + (tmp.path() / "driver-calls.log").string()};
        // An extra entry replaces the default of its name.
        std::erase_if(e, [&](const std::string& entry) {
            // Entries are matched on the text up to and including the first '='. For example,
            // "PYRVANE_CUA_BIN=/bin/false" removes the default PYRVANE_CUA_BIN entry. An extra
            // entry with no '=' gets an empty prefix and so removes nothing.
            return std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
                return x.substr(0, x.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
            });
        });
        e.insert(e.end(), extra.begin(), extra.end());
        auto p = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), e);
        EXPECT_TRUE(p->started());
        EXPECT_EQ(testing_support::type_of(p->read_line(LiveProcess::out, kSoon).value_or("")), "hello");
        return p;
    }

    // The next event of one of these types.
    static std::string next(LiveProcess& p, std::set<std::string> types,
                            std::chrono::milliseconds within = kSoon) {
        // Lines of other types are skipped. When the wait runs out, the result is "(no event)", so
        // the comparison fails and shows that value instead of throwing.
        return p
            .read_line_where(
                LiveProcess::out, within,
                [&](const std::string& l) { return types.count(testing_support::type_of(l)) > 0; })
            .value_or("(no event)");
    }
    static std::string next_control(LiveProcess& p) { return next(p, {"computerHold", "controlResult"}); }

    static void control(LiveProcess& p, const std::string& id, const std::string& action,
                        std::optional<json> launch = std::nullopt) {
        json r = {{"type", "task.control"}, {"requestId", id}, {"action", action}};
        // launchId is added only when given, so the stop cases can send it both absent and as an
        // explicit null.
        if (launch) r["launchId"] = *launch;
        // An ASSERT inside this void helper returns only from the helper; the calling test carries
        // on.
        ASSERT_TRUE(p.write(r.dump() + "\n"));
    }

    std::string sql(const std::string& statement) {
        // ".timeout 5000" makes the shell wait up to 5 seconds for a lock held by the running
        // engine instead of failing at once. Rows come back on stdout, one per line, with columns
        // separated by '|'.
        testing_support::Ran ran = testing_support::run_process(
            {"/usr/bin/sqlite3", "-cmd", ".timeout 5000", db().string(), statement});
        EXPECT_EQ(ran.status, 0) << ran.err;
        return ran.out;
    }

    testing_support::TempDir tmp;
};

const std::string kId1 = "5f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f";
const std::string kId2 = "6f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f";

TEST_F(ServeControl, AFreshFolderIsNotHeld) {
    auto p = start();
    EXPECT_EQ(next(*p, {"computerHold"}), hold(false, std::nullopt));
    EXPECT_EQ(sql(".schema computer_hold"),
              "CREATE TABLE computer_hold(id INTEGER PRIMARY KEY CHECK(id=1),held INTEGER NOT NULL);\n");
    EXPECT_EQ(
        sql(".schema control_receipts"),
        "CREATE TABLE control_receipts(id TEXT PRIMARY KEY,body TEXT NOT NULL,result TEXT NOT NULL);\n");
    // No row means not held. The row appears after a pause, as "1|1" in the next test shows.
    EXPECT_EQ(sql("SELECT count(*) FROM computer_hold"), "0\n");
}

TEST_F(ServeControl, APauseRepeatedRunsOnceAndTheIdKeepsItsAction) {
    auto p = start();
    EXPECT_EQ(next(*p, {"computerHold"}), hold(false, std::nullopt));
    control(*p, kId1, "pause");
    // A pause yields, in this order, the pausing event, the paused event, and then the result.
    EXPECT_EQ(next_control(*p), hold(true, kPausing));
    EXPECT_EQ(next_control(*p), hold(true, kPaused));
    EXPECT_EQ(next_control(*p), result(kId1, true, kPaused));
    EXPECT_EQ(
        sql("SELECT id,body,result FROM control_receipts"),
        kId1 + "|{\"action\":\"pause\",\"launchId\":null}|{\"message\":\"" + kPaused + "\",\"ok\":true}\n");
    EXPECT_EQ(sql("SELECT id,held FROM computer_hold"), "1|1\n");

    // The same id again: no pausing event, the same outcome.
    control(*p, kId1, "pause");
    EXPECT_EQ(next_control(*p), hold(true, kPaused));
    EXPECT_EQ(next_control(*p), result(kId1, true, kPaused));
    control(*p, kId1, "continue");
    // Reusing an id for another action is refused, and the refusal's message also arrives as a
    // held event. Nothing new is stored, so the count stays 1.
    EXPECT_EQ(next_control(*p), hold(true, "This operation already names a different action"));
    EXPECT_EQ(next_control(*p), result(kId1, false, "This operation already names a different action"));
    EXPECT_EQ(sql("SELECT count(*) FROM control_receipts"), "1\n");

    // A continue starts the fake driver.
    control(*p, kId2, "continue");
    // Before the hold clears, the continue brings up the fake driver, which reports ready in a
    // computer event.
    EXPECT_EQ(next(*p, {"computer", "computerHold", "controlResult"}),
              R"({"message":null,"status":"ready","type":"computer","version":"0.36.0"})");
    EXPECT_EQ(next_control(*p), hold(false, kContinued));
    EXPECT_EQ(next_control(*p), result(kId2, true, kContinued));
    EXPECT_EQ(sql("SELECT id,held FROM computer_hold"), "1|0\n");
    EXPECT_EQ(
        sql("SELECT body,result FROM control_receipts WHERE id='" + kId2 + "'"),
        "{\"action\":\"continue\",\"launchId\":null}|{\"message\":\"" + kContinued + "\",\"ok\":true}\n");
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    // A shutdown request ends the engine with exit status 0.
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

TEST_F(ServeControl, IdsAndActions) {
    auto p = start();
    EXPECT_EQ(next(*p, {"computerHold"}), hold(false, std::nullopt));
    // message_start is checked as a prefix. The accepted ids are the braced form, urn:uuid in
    // upper case, and 32 hex digits without dashes. An extra digit, a non-hex letter, empty text
    // and an unknown action are refused.
    struct Case {
        std::string id;
        std::string action;
        bool ok;
        std::string message_start;
    } cases[] = {
        {"shell-7", "pause", false, "Invalid control operation id: "},
        {"", "pause", false, "Invalid control operation id: "},
        {"5f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f0", "pause", false, "Invalid control operation id: "},
        {"5f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6g", "pause", false, "Invalid control operation id: "},
        {"7f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f", "resume", false, "Unknown control action"},
        {"{7f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f}", "pause", true, kPaused},
        {"urn:uuid:7F0C6A0E-1B2C-4D3E-8F40-1A2B3C4D5E6F", "pause", true, kPaused},
        {"7f0c6a0e1b2c4d3e8f401a2b3c4d5e6f", "pause", true, kPaused},
    };
    for (const Case& c : cases) {
        control(*p, c.id, c.action);
        // Successful cases read the result directly. Failures first read a held event that carries
        // the same message, then read the result.
        std::string line = c.ok ? next(*p, {"controlResult"}) : next_control(*p);
        if (!c.ok) {
            // A failure before the action writes no pausing event.
            EXPECT_EQ(json::parse(line, nullptr, false).value("message", "").rfind(c.message_start, 0), 0u)
                << line;
            line = next_control(*p);
        }
        const json r = json::parse(line, nullptr, false);
        EXPECT_EQ(r.value("type", ""), "controlResult") << line;
        EXPECT_EQ(r.value("requestId", ""), c.id);
        // Using !c.ok as the default makes a missing ok field fail the check.
        EXPECT_EQ(r.value("ok", !c.ok), c.ok) << line;
        EXPECT_EQ(r.value("message", "").rfind(c.message_start, 0), 0u) << line;
    }
    // Only the successes are stored, each under its id as sent.
    EXPECT_EQ(sql("SELECT id FROM control_receipts ORDER BY id"),
              "7f0c6a0e1b2c4d3e8f401a2b3c4d5e6f\nurn:uuid:7F0C6A0E-1B2C-4D3E-8F40-1A2B3C4D5E6F\n"
              "{7f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f}\n");
    // A line without its action is the reader's one bad request; the worker
    // still serves.
    ASSERT_TRUE(p->write(json{{"type", "task.control"}, {"requestId", kId1}}.dump() + "\n"));
    // kId1 has no receipt in this engine yet, so this pause runs and succeeds.
    control(*p, kId1, "pause");
    EXPECT_EQ(next(*p, {"controlResult"}), result(kId1, true, kPaused));
}

TEST_F(ServeControl, StopFailuresKeepTheHoldAndStoreNothing) {
    auto p = start();
    EXPECT_EQ(next(*p, {"computerHold"}), hold(false, std::nullopt));
    // The rows are written straight into launches: an empty session, a session containing a slash,
    // a session that no host serves, and one marked as ended.
    sql("INSERT INTO launches(id,key,kind,cwd,title,session,created) VALUES"
        "('L-empty',x'00','claude','/','t','',1),('L-slash',x'00','claude','/','t','a/b',1),"
        "('L-gone',x'00','claude','/','t','nobody-here',1),('L-ended',x'00','claude','/','t','x',1)");
    sql("UPDATE launches SET ended=2 WHERE id='L-ended'");
    struct Case {
        std::optional<json> launch;
        std::string message_start;
    } cases[] = {
        {std::nullopt, "Choose a session to stop"},
        {json(nullptr), "Choose a session to stop"},
        {json(""), "The owned session is not available"},
        {json("L-ended"), "The owned session is not available"},
        {json("L-empty"), "Invalid owned session identity"},
        {json("L-slash"), "Invalid owned session identity"},
        {json("L-gone"), ""},  // the host's own error: nobody serves that session
    };
    // Every case reuses kId1, because a failed stop stores no receipt. Each stop pauses first, so
    // the pausing event and then a held event come before the failed result. The checks after the
    // loop confirm the hold is still stored and no receipt exists.
    for (const Case& c : cases) {
        control(*p, kId1, "stop", c.launch);
        EXPECT_EQ(next_control(*p), hold(true, kPausing));
        const json h = json::parse(next_control(*p), nullptr, false);
        EXPECT_EQ(h.value("held", false), true);
        const json r = json::parse(next_control(*p), nullptr, false);
        EXPECT_EQ(r.value("ok", true), false) << r;
        EXPECT_EQ(r.value("message", "").rfind(c.message_start, 0), 0u) << r;
        // L-gone's expected prefix is empty, so this check is what ensures its message has some
        // text.
        EXPECT_FALSE(r.value("message", "").empty());
    }
    EXPECT_EQ(sql("SELECT count(*) FROM control_receipts"), "0\n");
    EXPECT_EQ(sql("SELECT held FROM computer_hold"), "1\n");
}

// A hosted fake agent started by `launch`, then stopped: its session ends and
// so does its launch.
TEST_F(ServeControl, StopEndsALaunchedSession) {
    const std::filesystem::path folder = tmp.path() / "project";
    std::filesystem::create_directories(folder);
    // Named claude in bin, the fake agent is the one found through PATH when the engine launches
    // that kind.
    std::filesystem::copy_file(PV_FAKE_AGENT_BIN, tmp.path() / "bin" / "claude");
    auto p = start({"PYRVANE_TERMINAL=" + std::string(PV_ARG_RECORDER_BIN),
                    "PV_RECORD_FILE=" + (tmp.path() / "terminal.txt").string()});
    EXPECT_EQ(next(*p, {"computerHold"}), hold(false, std::nullopt));
    const json launch = {{"type", "launch"},       {"requestId", "L1"}, {"kind", "claude"},
                         {"cwd", folder.string()}, {"prompt", "tidy"},  {"background", true}};
    ASSERT_TRUE(p->write(launch.dump() + "\n"));
    // The launch gets a longer wait than kSoon.
    const json r = json::parse(next(*p, {"launchResult"}, 40s), nullptr, false);
    ASSERT_EQ(r.value("ok", false), true) << r;
    const std::string launch_id = r["launch"].get<std::string>();
    const std::string session = r["session"].get<std::string>();
    // The pty info file is named after the session, and its childPid field is the agent's process.
    const json info = json::parse(text_of(support() / "pty" / (session + ".json")), nullptr, false);
    ASSERT_TRUE(info.is_object());
    const pid_t child = info["childPid"].get<int>();

    control(*p, kId1, "stop", json(launch_id));
    const std::string stopped =
        "The owned terminal session ended. App access remains paused; background commands are not verified "
        "stopped.";
    EXPECT_EQ(next(*p, {"controlResult"}, 40s), result(kId1, true, stopped));
    EXPECT_EQ(sql("SELECT ended IS NOT NULL FROM launches WHERE id='" + launch_id + "'"), "1\n");
    const auto until = std::chrono::steady_clock::now() + kSoon;
    // Signal 0 only checks whether the process exists. The loop polls every 20 ms until the
    // process is gone or kSoon runs out.
    while (::kill(child, 0) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(::kill(child, 0), 0);

    // The launch has ended: a second stop finds no session.
    control(*p, kId2, "stop", json(launch_id));
    const json again = json::parse(next(*p, {"controlResult"}), nullptr, false);
    EXPECT_EQ(again.value("message", ""), "The owned session is not available");
}

// The hold stored by an earlier engine: the two start-up events, the open
// cards cancelled, and launches, card answers and computer use refused until
// a continue.
TEST_F(ServeControl, ARestartWithTheHoldStoredStartsHeld) {
    {
        // The first engine creates cards.db and its tables and then exits, so the rows below are
        // written while no engine is running.
        auto p = start();
        EXPECT_EQ(next(*p, {"computerHold"}), hold(false, std::nullopt));
        ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
        EXPECT_EQ(p->wait_exit(kSoon), 0);
    }
    // The stored hold is set to 1, with one waiting card and one answered card for launch L1.
    sql("INSERT INTO computer_hold VALUES(1,1);"
        "INSERT INTO launches(id,key,kind,cwd,title,session,created) "
        "VALUES('L1',x'00','claude','/','t','s',1);"
        "INSERT INTO cards(id,launch,kind,body,state,created) VALUES('c1','L1','ask','{}','waiting',1),"
        "('c2','L1','ask','{}','answered',1)");
    auto p = start();
    EXPECT_EQ(next(*p, {"computerHold"}),
              hold(true, "Checking the previous app-access driver. New starts and replies are held."));
    EXPECT_EQ(next(*p, {"computerHold"}),
              hold(true, "App access is paused. Background commands may still run."));
    // At start-up the waiting card becomes cancelled and the answered card becomes unconfirmed.
    EXPECT_EQ(sql("SELECT id,state FROM cards ORDER BY id"), "c1|cancelled\nc2|unconfirmed\n");

    ASSERT_TRUE(p->write(R"({"type":"computer.prepare","enabled":true,"restart":false})"
                         "\n"));
    EXPECT_EQ(
        next(*p, {"computer"}),
        R"({"message":"App access is paused; choose Continue app access.","status":"off","type":"computer","version":"0.36.0"})");
    ASSERT_TRUE(p->write(R"({"type":"show.start","runId":"r1"})"
                         "\n"));
    const json show = json::parse(next(*p, {"showState"}), nullptr, false);
    EXPECT_EQ(show.value("phase", ""), "failed");
    EXPECT_EQ(show.value("message", ""), "App access is paused. Continue before starting a guide.");
    const json launch = {{"type", "launch"}, {"requestId", "L2"}, {"kind", "claude"},
                         {"cwd", "/"},       {"prompt", "tidy"},  {"background", true}};
    ASSERT_TRUE(p->write(launch.dump() + "\n"));
    const json refused = json::parse(next(*p, {"launchResult"}), nullptr, false);
    EXPECT_EQ(refused.value("ok", true), false);
    EXPECT_EQ(refused.value("message", ""), "App access is paused. Continue before starting another agent.");

    control(*p, kId2, "continue");
    EXPECT_EQ(next(*p, {"controlResult"}), result(kId2, true, kContinued));
    // A successful continue also clears the stored hold.
    EXPECT_EQ(sql("SELECT held FROM computer_hold"), "0\n");
}

// A driver that is named but cannot start: the continue fails and the hold
// stays, stored and in the gate.
TEST_F(ServeControl, AContinueWhoseDriverCannotStartStaysPaused) {
    // /bin/false exits at once, so the driver stops as soon as it starts.
    auto p = start({"PYRVANE_CUA_BIN=/bin/false"});
    EXPECT_EQ(next(*p, {"computerHold"}), hold(false, std::nullopt));
    control(*p, kId1, "pause");
    EXPECT_EQ(next(*p, {"controlResult"}), result(kId1, true, kPaused));
    control(*p, kId2, "continue");
    const std::string remains =
        "App access remains paused: Cua Driver stopped as it started (see cua-driver.log in Pyrvane's "
        "support "
        "folder)";
    EXPECT_EQ(next_control(*p), hold(true, remains));
    EXPECT_EQ(next_control(*p), result(kId2, false, remains));
    EXPECT_EQ(sql("SELECT held FROM computer_hold"), "1\n");
    // A failed continue leaves no receipt under its id.
    EXPECT_EQ(sql("SELECT count(*) FROM control_receipts WHERE id='" + kId2 + "'"), "0\n");
}

// cards.db is a folder: neither connection opens it, so this engine does not
// own the task service, starts held and answers every control as unavailable.
TEST_F(ServeControl, ACardsDatabaseThatCannotOpenStartsHeld) {
    // cards.db is created here as a folder, not a file.
    std::filesystem::create_directories(db());
    ::chmod((support() / "cards").c_str(), 0700);
    auto p = start();
    EXPECT_EQ(next(*p, {"computerHold"}),
              hold(true, "This engine does not own the task service; control is unavailable."));
    control(*p, kId1, "pause");
    EXPECT_EQ(next(*p, {"controlResult"}), result(kId1, false, "Control is busy or unavailable."));
}

}  // namespace
