// Routine requests through `pyrvane-engine serve`: the routines worker's
// results and lists, and an engine that does not own the task service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

constexpr auto kSoon = 10s;
constexpr const char* kId = "0c6f3a52-93a5-4d8e-9d47-3f1f0a7b2c11";

std::string type_of(const std::string& line) {
    auto j = json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) return "";
    return j["type"].get<std::string>();
}

struct RoutinesServe : ::testing::Test {
    RoutinesServe() {
        std::filesystem::create_directories(tmp.path() / "local");
        std::filesystem::create_directories(tmp.path() / "home");
        std::filesystem::create_directories(tmp.path() / "project");
    }
    std::unique_ptr<LiveProcess> start() {
        auto p = std::make_unique<LiveProcess>(
            testing_support::engine_argv({"serve"}),
            std::vector<std::string>{"LOCALAPPDATA=" + (tmp.path() / "local").string(),
                                     "APPDATA=" + (tmp.path() / "roaming").string(),
                                     "USERPROFILE=" + (tmp.path() / "home").string()});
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
    std::string draft(std::string_view zone) const {
        json d = {{"name", "Morning"},
                  {"prompt", "Run the tests"},
                  {"cwd", (tmp.path() / "project").string()},
                  {"kind", "claude"},
                  {"timezone", zone},
                  {"cadence", "daily"},
                  {"hour", 9},
                  {"minute", 30},
                  {"weekday", 0},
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
    EXPECT_EQ(ran_item["lastRun"]["message"], "No agent launch was admitted.");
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

}  // namespace
