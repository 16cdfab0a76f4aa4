// Routine requests through `pyrvane-engine serve`: the routines worker's
// results and lists, and an engine that does not own the task service.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cards/cards_db.h"
#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

constexpr auto kSoon = 10s;
constexpr const char* kId = "0c6f3a52-93a5-4d8e-9d47-3f1f0a7b2c11";

using testing_support::type_of;

struct RoutinesServe : ::testing::Test {
    RoutinesServe() {
        std::filesystem::create_directories(tmp.path() / "local");
        std::filesystem::create_directories(tmp.path() / "home");
        std::filesystem::create_directories(tmp.path() / "project");
    }
    std::unique_ptr<LiveProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> env{"LOCALAPPDATA=" + (tmp.path() / "local").string(),
                                     "APPDATA=" + (tmp.path() / "roaming").string(),
                                     "USERPROFILE=" + (tmp.path() / "home").string()};
        env.insert(env.end(), extra.begin(), extra.end());
        auto p = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), env);
        EXPECT_TRUE(p->started());
        return p;
    }
    // The next routine event (routines or routineResult).
    static json next(LiveProcess& p) {
        auto line = p.read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
            auto t = type_of(l);
            return t == "routines" || t == "routineResult";
        });
        EXPECT_TRUE(line.has_value());
        return line ? json::parse(*line) : json();
    }
    std::string draft(std::string_view zone, std::string_view prompt = "Run the tests") const {
        json d = {{"name", "Morning"}, {"prompt", prompt}, {"cwd", (tmp.path() / "project").string()},
                  {"kind", "claude"},  {"timezone", zone}, {"cadence", "daily"},
                  {"hour", 9},         {"minute", 30},     {"weekday", 0},
                  {"preferences", ""}};
        return d.dump();
    }
    testing_support::TempDir tmp;
};

TEST_F(RoutinesServe, SaveChangeRunAndList) {
    auto p = start();
    EXPECT_EQ(next(*p).dump(), R"({"items":[],"type":"routines"})");  // the list at start

    p->write(std::string(R"({"type":"routine","action":"save","requestId":")") + kId + R"(","draft":)" +
             draft("America/Nowhere") + "}\n");
    EXPECT_EQ(next(*p).dump(),
              std::string(R"({"message":"Choose an IANA timezone, such as America/Los_Angeles",)") +
                  R"("ok":false,"requestId":")" + kId + R"(","type":"routineResult"})");
    EXPECT_EQ(next(*p).dump(), R"({"items":[],"type":"routines"})");

    p->write(std::string(R"({"type":"routine","action":"save","requestId":")") + kId + R"(","draft":)" +
             draft("Europe/Berlin") + "}\n");
    EXPECT_EQ(next(*p).dump(), std::string(R"({"message":null,"ok":true,"requestId":")") + kId +
                                   R"(","type":"routineResult"})");
    json list = next(*p);
    ASSERT_EQ(list["items"].size(), 1u) << list;
    json item = list["items"][0];
    EXPECT_EQ(item["id"], kId);
    EXPECT_EQ(item["revision"], 1);
    EXPECT_EQ(item["enabled"], true);
    EXPECT_EQ(item["error"], nullptr);
    EXPECT_EQ(item["lastRun"], nullptr);
    EXPECT_EQ(item["draft"]["timezone"], "Europe/Berlin");
    EXPECT_EQ(item["draft"]["model"], nullptr);
    // 09:30 in Berlin is 07:30 or 08:30 UTC.
    const std::string next_run = item["nextRun"];
    EXPECT_TRUE(std::regex_match(next_run, std::regex(R"(\d{4}-\d\d-\d\dT0[78]:30:00\+00:00)"))) << next_run;

    auto command = [&](const std::string& fields) {
        p->write(R"({"type":"routine",)" + fields + "}\n");
        json result = next(*p);
        json after = next(*p);
        EXPECT_EQ(after["type"], "routines");
        return std::pair(result, after["items"].empty() ? json() : after["items"][0]);
    };
    auto [paused, paused_item] = command(R"("action":"change","requestId":"c1","id":")" + std::string(kId) +
                                         R"(","revision":1,"change":"pause")");
    EXPECT_EQ(paused.dump(), R"({"message":null,"ok":true,"requestId":"c1","type":"routineResult"})");
    EXPECT_EQ(paused_item["enabled"], false);
    EXPECT_EQ(paused_item["revision"], 2);
    EXPECT_EQ(paused_item["nextRun"], nullptr);

    auto [stale, stale_item] = command(R"("action":"change","requestId":"c2","id":")" + std::string(kId) +
                                       R"(","revision":1,"change":"enable")");
    EXPECT_EQ(
        stale.dump(),
        R"({"message":"This routine changed; reopen it first","ok":false,"requestId":"c2","type":"routineResult"})");

    auto [resumed, resumed_item] = command(R"("action":"change","requestId":"c3","id":")" + std::string(kId) +
                                           R"(","revision":2,"change":"enable")");
    EXPECT_EQ(resumed["ok"], true);
    EXPECT_EQ(resumed_item["revision"], 3);
    EXPECT_TRUE(resumed_item["nextRun"].is_string());

    // Run now: the task launcher finds no Claude Code program in this
    // profile, so the launch fails and the run is recorded `unknown`; the
    // tick after the command finds no launch for it and settles it
    // `failed`. The command itself succeeds.
    auto [ran, ran_item] =
        command(R"("action":"run","requestId":"run-1","id":")" + std::string(kId) + R"(","revision":3)");
    EXPECT_EQ(ran.dump(), R"({"message":null,"ok":true,"requestId":"run-1","type":"routineResult"})");
    EXPECT_EQ(ran_item["lastRun"]["id"], "run-1");
    EXPECT_EQ(ran_item["lastRun"]["state"], "failed");
    EXPECT_EQ(
        ran_item["lastRun"]["message"],
        "No agent launch was admitted: Claude Code isn't installed on this computer. Install it, or pick "
        "another agent.");
    EXPECT_EQ(ran_item["lastRun"]["launch"], "run-1");
    EXPECT_TRUE(ran_item["lastRun"]["at"].is_number_integer());

    p->write("{\"type\":\"routine\",\"action\":\"list\"}\n");
    json listed = next(*p);
    EXPECT_EQ(listed["type"], "routines");
    EXPECT_EQ(listed["items"].size(), 1u);

    // A second engine of the same support folder does not own the task
    // service: it says so once and refuses routine commands.
    auto second = start();
    EXPECT_EQ(next(*second).dump(),
              R"({"error":"This engine does not own the task service. Quit the other Pyrvane instance.",)"
              R"("items":[],"type":"routines"})");
    second->write(
        "{\"type\":\"routine\",\"action\":\"list\"}\n"
        "{\"type\":\"routine\",\"action\":\"run\",\"requestId\":\"r9\",\"id\":\"x\",\"revision\":1}\n");
    EXPECT_EQ(next(*second).dump(),
              R"({"error":"Routines are busy or unavailable; try again.","items":[],"type":"routines"})");
    EXPECT_EQ(next(*second).dump(),
              R"({"message":"Routines are busy or unavailable; try again.","ok":false,"requestId":"r9",)"
              R"("type":"routineResult"})");
    second->write("{\"type\":\"shutdown\"}\n");
    EXPECT_EQ(second->wait_exit(kSoon), 0);

    p->write("{\"type\":\"shutdown\"}\n");
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

// Routine runs through the real task launcher: a fake Claude Code on PATH,
// hosted sessions in this test's own support folder, the card tools served
// by `pyrvane-engine cards-mcp`.
struct RoutinesRealLaunch : RoutinesServe {
    RoutinesRealLaunch() {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(run_dir);
        std::filesystem::permissions(run_dir, std::filesystem::perms::owner_all);
    }
    ~RoutinesRealLaunch() override {
        // Whatever a failed test left running in its sessions goes.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(support / "pty", ec)) {
            if (entry.path().extension() != ".json") continue;
            auto s = json::parse(std::ifstream(entry.path()), nullptr, false);
            if (!s.is_object()) continue;
            if (s.contains("childPid") && s["childPid"].is_number_integer())
                ::kill(-s["childPid"].get<int>(), SIGKILL);
            if (s.contains("hostPid") && s["hostPid"].is_number_integer())
                ::kill(s["hostPid"].get<int>(), SIGKILL);
        }
    }
    std::unique_ptr<LiveProcess> start_serving() {
        const char* path = std::getenv("PATH");
        return start({"XDG_RUNTIME_DIR=" + run_dir.string(),
                      "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                      "PV_MCP_AGENT_LOG=" + agent_log.string()});
    }

    // The output events as read so far, and more of them on demand.
    struct Events {
        LiveProcess& p;
        std::vector<json> seen;
        // The index of the first event from `from` on that satisfies `want`,
        // reading more for up to `within`.
        template <class Pred>
        std::optional<std::size_t> find(std::size_t from, std::chrono::milliseconds within, Pred want) {
            const auto until = std::chrono::steady_clock::now() + within;
            for (std::size_t i = from;; ++i) {
                while (i >= seen.size()) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now());
                    if (left.count() <= 0) return std::nullopt;
                    auto line = p.read_line(LiveProcess::out, left);
                    if (!line) return std::nullopt;
                    seen.push_back(json::parse(*line, nullptr, false));
                }
                if (want(seen[i])) return i;
            }
        }
    };
    static bool is(const json& j, std::string_view type) {
        return j.is_object() && j.contains("type") && j["type"] == type;
    }
    // The routineResult of `request` and the list that follows it.
    static std::pair<json, json> answer(Events& ev, const std::string& request) {
        auto result = ev.find(0, kLaunchWait, [&](const json& j) {
            return is(j, "routineResult") && j.value("requestId", "") == request;
        });
        if (!result) return {};
        auto list = ev.find(*result + 1, kSoon, [](const json& j) { return is(j, "routines"); });
        if (!list) return {ev.seen[*result], json()};
        return {ev.seen[*result], ev.seen[*list]};
    }
    // Asks for the list until routine `id`'s last run has left the busy
    // states; that routine's item, or none when `within` passed first.
    static json settled(Events& ev, const std::string& id, std::chrono::seconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < until) {
            const std::size_t from = ev.seen.size();
            ev.p.write("{\"type\":\"routine\",\"action\":\"list\"}\n");
            auto list = ev.find(from, kSoon, [](const json& j) { return is(j, "routines"); });
            if (!list) return json();
            for (const json& item : ev.seen[*list]["items"]) {
                if (item["id"] != id || !item["lastRun"].is_object()) continue;
                const std::string state = item["lastRun"]["state"];
                if (state != "admitting" && state != "unknown" && state != "running") return item;
            }
            std::this_thread::sleep_for(500ms);
        }
        return json();
    }
    std::string agent_log_text() const {
        std::ifstream in(agent_log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // How long a run command may take: the launcher waits up to 10 s for
    // its session's host, longer under a loaded machine.
    static constexpr std::chrono::seconds kLaunchWait{60};

    const std::filesystem::path bin = tmp.path() / "bin";
    const std::filesystem::path run_dir = tmp.path() / "run";
    const std::filesystem::path agent_log = tmp.path() / "agent.log";
    const std::filesystem::path support = tmp.path() / "local" / "Vesmark Pyrvane";
};

TEST_F(RoutinesRealLaunch, ARunIsSettledFromItsResultCard) {
    std::filesystem::copy_file(PV_MCP_AGENT_BIN, bin / "claude");
    auto p = start_serving();
    Events ev{*p, {}};
    const std::string run = "5b0e4a1c-7d3f-4e62-8a91-0c2d6f3b9e47";

    p->write(std::string(R"({"type":"routine","action":"save","requestId":")") + kId + R"(","draft":)" +
             draft("Europe/Berlin", "Check the build outcome=done") + "}\n");
    auto [saved, saved_list] = answer(ev, kId);
    ASSERT_EQ(saved["ok"], true) << saved;

    // The run starts the agent in a hosted session registered for the card
    // tools under the run's id.
    p->write(R"({"type":"routine","action":"run","requestId":")" + run + R"(","id":")" + kId +
             R"(","revision":1})" + "\n");
    auto [ran, ran_list] = answer(ev, run);
    ASSERT_EQ(ran.dump(), R"({"message":null,"ok":true,"requestId":")" + run + R"(","type":"routineResult"})")
        << agent_log_text();
    ASSERT_EQ(ran_list["items"].size(), 1u) << ran_list;
    const json& started = ran_list["items"][0]["lastRun"];
    EXPECT_EQ(started["id"], run);
    EXPECT_EQ(started["launch"], run);
    // Running: the tick after the command cannot have found the launch
    // ended, as a launch ends 30 s after its start at the earliest.
    EXPECT_EQ(started["state"], "running") << started;
    EXPECT_EQ(started["message"], nullptr);

    // The agent reports through show_result: the launch shows its result card.
    auto carded = ev.find(0, kLaunchWait, [&](const json& j) {
        if (!is(j, "cards")) return false;
        for (const json& launch : j.value("launches", json::array()))
            if (launch.value("id", "") == run)
                for (const json& card : launch.value("cards", json::array()))
                    if (card.value("kind", "") == "result") return true;
        return false;
    });
    ASSERT_TRUE(carded.has_value()) << agent_log_text();
    for (const json& launch : ev.seen[*carded]["launches"]) {
        if (launch["id"] != run) continue;
        EXPECT_EQ(launch["kind"], "claude");
        EXPECT_EQ(launch["tools"], true);
        const json& card = launch["cards"].back();
        EXPECT_EQ(card["outcome"], "done") << card;
        EXPECT_EQ(card["summary"], "Ran the routine.") << card;
    }

    // The session is named for the kind and the launch, and the agent ends
    // after its result; its host marks the end.
    const std::string session = "claude-" + run;
    {
        auto db = cards::open_db(cards::db_path(support));
        ASSERT_TRUE(db.ok()) << db.error().full_text();
        ASSERT_TRUE(db->set_busy_timeout(5000).ok());
        auto named = db->prepare("SELECT session FROM launches WHERE id=?1");
        ASSERT_TRUE(named.ok());
        named->bind(1, std::string_view(run));
        auto row = named->step();
        ASSERT_TRUE(row.ok() && *row);
        EXPECT_EQ(named->text(0), session);
        // The sweep ends a launch whose session is gone only once it is 30 s
        // old; this one is made older so that the test need not wait.
        auto older = db->prepare("UPDATE launches SET created=created-60000 WHERE id=?1");
        ASSERT_TRUE(older.ok());
        older->bind(1, std::string_view(run));
        ASSERT_TRUE(older->run().ok());
    }
    const std::filesystem::path ended = support / "pty" / (session + ".ended");
    for (int i = 0; i < 400 && !std::filesystem::exists(ended); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(std::filesystem::exists(ended)) << agent_log_text();
    // It ran as a routine's agent does: headless, limited to the card tools.
    const std::string log = agent_log_text();
    EXPECT_NE(log.find(" --mcp-config "), std::string::npos) << log;
    EXPECT_NE(log.find(" --print --allowedTools mcp__pyrvane__*"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\nok Shown to the person.\n")) << log;

    // Once the launch has ended, the next tick settles the run from the
    // outcome of its result card.
    json item = settled(ev, kId, 60s);
    ASSERT_TRUE(item.is_object()) << "the run did not settle";
    EXPECT_EQ(item["lastRun"]["id"], run);
    EXPECT_EQ(item["lastRun"]["state"], "reported_done") << item;
    EXPECT_EQ(item["lastRun"]["launch"], run);
    EXPECT_EQ(
        item["lastRun"]["message"],
        "The owned session ended. Review its result; a closed session alone is not proof of completion.");

    p->write("{\"type\":\"shutdown\"}\n");
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

// Launches that fail, each of its own routine in one engine: a failure
// after the launch was registered keeps the launcher's sentence when the run
// settles; one before it leaves the run without a launch; a folder gone
// since saving refuses the run itself.
TEST_F(RoutinesRealLaunch, FailedLaunchesEndWithTheirMessages) {
    struct Row {
        const char* name;
        const char* routine;                 // the routine's id (its save's request id)
        const char* run;                     // the run's id
        std::function<void()> set_up;        // what goes wrong, after saving
        std::optional<std::string> refused;  // the run command's message, when it fails
        const char* state;                   // the settled run's state
        std::string message;                 // and its message
    };
    const std::filesystem::path program = bin / "claude";
    const auto folder = [&](const char* name) { return tmp.path() / name; };
    const std::vector<Row> rows = {
        {"interpreter-missing", "a1b2c3d4-0000-4000-8000-000000000001",
         "a1b2c3d4-0000-4000-8000-0000000000a1",
         [&] {
             std::ofstream(program) << "#!/nonexistent/interpreter\n";
             std::filesystem::permissions(program, std::filesystem::perms::owner_all);
         },
         std::nullopt, "closed", "couldn't start " + program.string() + ": No such file or directory"},
        {"not-installed", "a1b2c3d4-0000-4000-8000-000000000002", "a1b2c3d4-0000-4000-8000-0000000000a2",
         [&] { std::filesystem::remove(program); }, std::nullopt, "failed",
         "No agent launch was admitted: Claude Code isn't installed on this computer. Install it, or pick "
         "another agent."},
        {"folder-gone", "a1b2c3d4-0000-4000-8000-000000000003", "a1b2c3d4-0000-4000-8000-0000000000a3",
         [&] { std::filesystem::remove_all(folder("folder-gone")); }, "Choose an existing project folder", "",
         ""},
    };
    auto p = start_serving();
    Events ev{*p, {}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::create_directories(folder(row.name));
        json d = json::parse(draft("Europe/Berlin"));
        d["cwd"] = folder(row.name).string();
        p->write(std::string(R"({"type":"routine","action":"save","requestId":")") + row.routine +
                 R"(","draft":)" + d.dump() + "}\n");
        auto [saved, saved_list] = answer(ev, row.routine);
        ASSERT_EQ(saved["ok"], true) << saved;
        row.set_up();

        p->write(std::string(R"({"type":"routine","action":"run","requestId":")") + row.run + R"(","id":")" +
                 row.routine + R"(","revision":1})" + "\n");
        auto [ran, ran_list] = answer(ev, row.run);
        if (row.refused) {
            EXPECT_EQ(ran["ok"], false) << ran;
            EXPECT_EQ(ran["message"], *row.refused);
            for (const json& item : ran_list["items"]) {
                if (item["id"] == row.routine) {
                    EXPECT_EQ(item["lastRun"], nullptr) << item;
                }
            }
            continue;
        }
        EXPECT_EQ(ran["ok"], true) << ran;
        json item = settled(ev, row.routine, 60s);
        ASSERT_TRUE(item.is_object()) << "the run did not settle";
        EXPECT_EQ(item["lastRun"]["id"], row.run);
        EXPECT_EQ(item["lastRun"]["state"], row.state) << item;
        EXPECT_EQ(item["lastRun"]["message"], row.message);
    }

    p->write("{\"type\":\"shutdown\"}\n");
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    // Each launch that failed left its cause in the engine's log (its
    // standard error, which the desktop keeps as engine.log).
    const std::string log = p->read_rest(LiveProcess::err, kSoon);
    for (const Row& row : rows) {
        if (row.refused) continue;
        const std::string cause =
            row.message.starts_with("No agent launch was admitted: ")
                ? row.message.substr(std::string("No agent launch was admitted: ").size())
                : row.message;
        EXPECT_NE(log.find("routine run " + std::string(row.run) + ": launch failed: " + cause + "\n"),
                  std::string::npos)
            << row.name << "\n"
            << log;
    }
}

}  // namespace
