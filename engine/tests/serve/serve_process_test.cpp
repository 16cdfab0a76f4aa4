// `pyrvane-engine serve` run as the desktop runs it: pipes on its standard
// streams, fresh support and profile folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cards/ipc/card_pipe.h"
#include "cards/launch_registry.h"
#include "model/request.h"
#include "pty/client.h"
#include "support/env_var.h"
#include "support/event_lines.h"
#include "support/hand_launch.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LiveProcess;

constexpr auto kSoon = 10s;  // generous: the suite runs in parallel

using testing_support::type_of;

bool is_type(const std::string& line, std::string_view type) { return type_of(line) == type; }

std::string bad_request(std::string_view line) {
    auto r = model::Request::from_line(line);
    EXPECT_FALSE(r.ok()) << line;
    return r.ok() ? "" : "pyrvane-engine: bad request (" + r.error().full_text() + ")";
}

// The engine's log lines about agents it sees come and go. Other tests of
// the suite run fake agents at the same time, so serve may log them; the
// checks below look past those lines.
bool is_agent_log(const std::string& line) {
    return line.find("Z agent seen: ") != std::string::npos ||
           line.find("Z agent gone: ") != std::string::npos;
}

// The lines of a standard-error text that are not agent log lines.
std::vector<std::string> reports_of(const std::string& text);

// Lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        out.push_back(text.substr(start, lf - start));
    return out;
}

std::vector<std::string> reports_of(const std::string& text) {
    std::vector<std::string> out;
    for (auto& l : lines_of(text))
        if (!is_agent_log(l)) out.push_back(l);
    return out;
}

struct ServeFixture : ::testing::Test {
    ServeFixture() {
        std::filesystem::create_directories(tmp.path() / "local");
        std::filesystem::create_directories(tmp.path() / "home");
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

    // Starts serve and reads its hello line, its first cards event and its
    // start log line.
    std::unique_ptr<LiveProcess> start_and_greet() {
        auto p = start();
        EXPECT_EQ(p->read_line(LiveProcess::out, kSoon),
                  R"({"protocol":3,"type":"hello","version":"0.6.16"})");
        // The start-up `installed` event runs on a thread of its own: it may
        // come before the first cards event or any time after it. The
        // app-access hold of a fresh folder comes before the first cards.
        auto next = p->read_line(LiveProcess::out, kSoon);
        if (next && is_type(*next, "installed")) next = p->read_line(LiveProcess::out, kSoon);
        EXPECT_EQ(next, R"({"held":false,"message":null,"type":"computerHold"})");
        next = p->read_line(LiveProcess::out, kSoon);
        if (next && is_type(*next, "installed")) next = p->read_line(LiveProcess::out, kSoon);
        EXPECT_EQ(next, R"({"launches":[],"type":"cards"})");
        auto started = p->read_line(LiveProcess::err, kSoon);
        EXPECT_TRUE(started.has_value());
        if (started) {
            std::regex want(
                R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?Z engine 0\.6\.16 started \(pid (\d+)\))");
            std::smatch m;
            EXPECT_TRUE(std::regex_match(*started, m, want)) << *started;
            if (m.size() == 3) {
                EXPECT_EQ(m[2].str(), std::to_string(p->pid()));
            }
        }
        return p;
    }

    testing_support::TempDir tmp;
};

TEST_F(ServeFixture, HelloFirstThenStartLineThenASnapshotAtTheFirstScan) {
    auto p = start_and_greet();
    auto snap = p->read_line_where(LiveProcess::out, kSoon, [](auto& l) { return is_type(l, "snapshot"); });
    ASSERT_TRUE(snap.has_value());
    auto j = nlohmann::json::parse(*snap);
    EXPECT_TRUE(j["agents"].is_array());
    EXPECT_TRUE(j["generatedAt"].is_number_unsigned());
    EXPECT_EQ(j.size(), 3u);

    // The same list is not sent again within 10 s (a scan runs every 1.5 s).
    // Fake agents of other tests may come and go meanwhile, and a changed list
    // is sent at once; so each snapshot of the next 3.5 s must differ from the
    // one before it. A change of an agent's unwritten bookkeeping (its
    // transcript found, say) is a change too, and its snapshot may read the
    // same: only a list without agents cannot have changed unseen.
    nlohmann::json last = j["agents"];
    const auto until = std::chrono::steady_clock::now() + 3500ms;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        auto next = p->read_line_where(LiveProcess::out,
                                       std::chrono::duration_cast<std::chrono::milliseconds>(until - now),
                                       [](auto& l) { return is_type(l, "snapshot"); });
        if (!next) break;
        auto agents = nlohmann::json::parse(*next)["agents"];
        if (agents.empty()) {
            EXPECT_NE(agents, last) << *next;
        }
        last = agents;
    }

    p->close_input();
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

TEST_F(ServeFixture, OneCardsServicePerSupportFolder) {
    auto first = start_and_greet();
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "local" / "Vesmark Pyrvane" / "cards" / "keys"));
    auto second = start();
    EXPECT_EQ(second->read_line(LiveProcess::out, kSoon),
              R"({"protocol":3,"type":"hello","version":"0.6.16"})");
    auto off = second->read_line_where(LiveProcess::err, kSoon,
                                       [](auto& l) { return l.rfind("pyrvane-engine: ", 0) == 0; });
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->rfind("pyrvane-engine: cards are off: another Pyrvane engine is serving cards: ", 0), 0u)
        << *off;
    ASSERT_TRUE(second->write(
        "{\"type\":\"card.answer\",\"requestId\":\"r1\",\"cardId\":\"c1\",\"revision\":1,"
        "\"answer\":{\"text\":\"hi\"}}\n{\"type\":\"task.control\",\"requestId\":"
        "\"5f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f\",\"action\":\"pause\"}\n{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(second->wait_exit(kSoon), 0);
    bool answered = false;
    bool control_refused = false;
    bool hold_reported = false;
    for (const auto& l : lines_of(second->read_rest(LiveProcess::out, kSoon))) {
        EXPECT_FALSE(is_type(l, "cards")) << l;
        if (is_type(l, "computerHold")) {
            hold_reported = true;
            EXPECT_EQ(
                l,
                R"({"held":false,"message":"This engine does not own the task service; control is unavailable.","type":"computerHold"})");
        }
        if (is_type(l, "controlResult")) {
            control_refused = true;
            EXPECT_EQ(
                l,
                R"({"message":"Control is busy or unavailable.","ok":false,"requestId":"5f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e6f","type":"controlResult"})");
        }
        if (is_type(l, "cardResult")) {
            answered = true;
            EXPECT_EQ(
                l,
                R"({"cardId":"c1","message":"Cards aren't available.","ok":false,"requestId":"r1","type":"cardResult"})");
        }
    }
    EXPECT_TRUE(answered);
    EXPECT_TRUE(control_refused);
    EXPECT_TRUE(hold_reported);
    ASSERT_TRUE(first->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(first->wait_exit(kSoon), 0);
}

TEST_F(ServeFixture, CardOperationBringsACardsEvent) {
    auto p = start_and_greet();
    const std::filesystem::path support = tmp.path() / "local" / "Vesmark Pyrvane";
    const std::string launch = "00000000-0000-4000-8000-00000000000a";
    const std::string key(64, 'k');
    testing_support::admit_launch_by_hand(support, launch, key);
    if (HasFatalFailure()) return;
    nlohmann::json hello = {{"op", "hello"}, {"launch", launch}, {"key", key}};
    auto reply = cards::ipc::send_request(
        hello, platform::socket_path(platform::socket_dir(), cards::ipc::pipe_name(support)));
    ASSERT_TRUE(reply.ok()) << reply.error().full_text();
    EXPECT_EQ(pv::json::compact(pv::json::to_sorted(*reply)), R"({"ok":true})");
    auto cards_event =
        p->read_line_where(LiveProcess::out, kSoon, [](auto& l) { return is_type(l, "cards"); });
    ASSERT_TRUE(cards_event.has_value());
    EXPECT_NE(cards_event->find(R"("id":"00000000-0000-4000-8000-00000000000a")"), std::string::npos);
    EXPECT_NE(cards_event->find(R"("tools":true)"), std::string::npos) << *cards_event;
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

TEST_F(ServeFixture, RequestLinesWithCrlfAndBadLines) {
    auto p = start_and_greet();
    const std::vector<std::string> bad = {"", "not json", R"({"type":"reply","requestId":"shell-9"})",
                                          R"({"type":"shutdown)"};
    std::string input = "{\"type\":\"refresh\"}\r\n";
    for (const auto& b : bad) input += b + "\r\n";
    ASSERT_TRUE(p->write(input));
    // Each bad line gives exactly one line on standard error, in order; the
    // refresh and the cut shutdown neither report nor stop anything.
    for (const auto& b : bad) {
        SCOPED_TRACE(b);
        EXPECT_EQ(p->read_line_where(LiveProcess::err, kSoon, [](auto& l) { return !is_agent_log(l); }),
                  bad_request(b));
    }
    EXPECT_FALSE(p->wait_exit(300ms).has_value());

    // A shutdown line ended by CR LF ends serve, though its input stays open.
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\r\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    EXPECT_TRUE(reports_of(p->read_rest(LiveProcess::err, kSoon)).empty());
    // Nothing answered the bad lines (the only requestId was in one of them).
    for (const auto& l : lines_of(p->read_rest(LiveProcess::out, kSoon))) {
        EXPECT_EQ(l.find("shell-9"), std::string::npos) << l;
        EXPECT_TRUE(is_type(l, "snapshot") || is_type(l, "routines") || is_type(l, "installed") ||
                    is_type(l, "vesmark"))
            << l;
    }
}

struct EndRow {
    const char* name;
    std::string input;  // written, then the input is left open or closed
    bool close_input;   // end of input after the bytes
    int bad_lines;      // stderr reports before the end
    bool not_utf8;      // the last report says the input was not UTF-8
};

// Every clean end closes the cards store and the card pipe: no socket, lock
// file, -wal or -shm file is left behind.
TEST_F(ServeFixture, WaysServeEnds) {
    static const EndRow kRows[] = {
        {"end-1 shutdown with the input still open", "{\"type\":\"shutdown\"}\n", false, 0, false},
        {"end-2 end of input", "", true, 0, false},
        {"end-3 last line without line feed, then end of input", "{\"type\":\"refresh\"}", true, 0, false},
        {"end-4 a line that is not UTF-8", "oops\n{\"type\":\"refresh\",\"x\":\"\xff\"}\n", false, 1, true},
        {"end-5 shutdown in array form", "[\"shutdown\"]\n", false, 0, false},
    };
    const std::filesystem::path support = tmp.path() / "local" / "Vesmark Pyrvane";
    const std::filesystem::path db = support / "cards" / "cards.db";
    const std::filesystem::path sock =
        platform::socket_path(platform::socket_dir(), cards::ipc::pipe_name(support));
    const std::filesystem::path lock = sock.string() + ".lock";
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto p = start_and_greet();
        // Serving: the pipe and the store's files are in place.
        EXPECT_TRUE(std::filesystem::exists(sock));
        EXPECT_TRUE(std::filesystem::exists(lock));
        EXPECT_TRUE(std::filesystem::exists(db.string() + "-wal"));
        ASSERT_TRUE(p->write(row.input));
        if (row.close_input) p->close_input();
        EXPECT_EQ(p->wait_exit(kSoon), 0);
        EXPECT_EQ(p->term_signal(), 0);
        auto err = reports_of(p->read_rest(LiveProcess::err, kSoon));
        // The reader tells of the line that is not UTF-8 as it stops, so its
        // line may come before the loop's reports of the lines before it.
        const std::string not_utf8 = "pyrvane-engine: a line of standard input is not UTF-8; ending";
        EXPECT_EQ(std::count(err.begin(), err.end(), not_utf8), row.not_utf8 ? 1 : 0);
        std::erase(err, not_utf8);
        EXPECT_EQ(static_cast<int>(err.size()), row.bad_lines);
        for (const auto& l : err) EXPECT_EQ(l.rfind("pyrvane-engine: bad request (", 0), 0u) << l;
        for (const std::filesystem::path& left : {sock, lock, std::filesystem::path(db.string() + "-wal"),
                                                  std::filesystem::path(db.string() + "-shm")})
            EXPECT_FALSE(std::filesystem::exists(left)) << left;
        EXPECT_TRUE(std::filesystem::exists(db));
    }
}

// Result events only: the snapshots that come with the scans, the routines
// worker's lists and the core link's status are skipped.
bool is_answer(const std::string& line) {
    auto t = type_of(line);
    return !t.empty() && t != "snapshot" && t != "routines" && t != "vesmark";
}

TEST_F(ServeFixture, RequestsForUnknownAgentsAreAnsweredAtOnce) {
    auto p = start_and_greet();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"type":"reply","requestId":"r1","agentId":"ghost","text":"hi"})",
         R"({"error":"unknown_agent","message":"no agent ghost","ok":false,"requestId":"r1","type":"replyResult"})"},
        {R"({"type":"keys","requestId":"r2","agentId":"ghost","keys":["Enter"]})",
         R"({"error":"unknown_agent","message":"no agent ghost","ok":false,"requestId":"r2","type":"replyResult"})"},
        {R"({"type":"send","requestId":"r3","agentId":"ghost","text":"hi","key":"k"})",
         R"({"error":"unknown_agent","message":"no agent ghost","ok":false,"requestId":"r3","type":"sendResult"})"},
        {R"({"type":"answer","requestId":"r4","agentId":"ghost","promptId":"p","answer":{"kind":"no"}})",
         R"({"error":"unknown_agent","message":"no agent ghost","ok":false,"requestId":"r4","type":"replyResult"})"},
        {R"({"type":"focus","requestId":"r5","agentId":"ghost"})",
         R"({"error":"unknown_agent","message":"no agent ghost","ok":false,"requestId":"r5","type":"attachResult"})"},
        {R"({"type":"attach","requestId":"r6","agentId":"ghost"})",
         R"({"message":"agent is not in a tmux session","ok":false,"requestId":"r6","type":"attachResult"})"},
        {R"({"type":"history","requestId":"r7","agentId":"ghost"})",
         R"({"agentId":"ghost","messages":[],"requestId":"r7","supported":false,"type":"historyResult"})"},
        // task.control reaches the control worker, which answers on its own
        // thread: checked below.
        // Routine commands reach the routines worker here; routines_serve_test
        // covers them, and their refusal by an engine without the worker.
        {R"({"type":"card.answer","requestId":"r10","cardId":"c","revision":1,"answer":{"done":true}})",
         R"({"cardId":"c","message":"This card isn't here any more.","ok":false,"requestId":"r10","type":"cardResult"})"},
    };
    std::string input;
    for (const auto& [request, _] : rows) input += request + "\n";
    ASSERT_TRUE(p->write(input));
    ASSERT_TRUE(p->write(R"({"type":"task.control","requestId":"r8","action":"pause"})"
                         "\n"));
    const auto not_control = [](const std::string& l) {
        return is_answer(l) && type_of(l) != "computerHold" && type_of(l) != "controlResult";
    };
    for (const auto& [request, want] : rows) {
        SCOPED_TRACE(request);
        EXPECT_EQ(p->read_line_where(LiveProcess::out, kSoon, not_control), want);
    }
    const std::vector<std::string> skipped = p->skipped(LiveProcess::out);
    std::optional<std::string> control = std::nullopt;
    for (const std::string& l : skipped)
        if (type_of(l) == "controlResult") control = l;
    if (!control)
        control = p->read_line_where(LiveProcess::out, kSoon,
                                     [](const std::string& l) { return type_of(l) == "controlResult"; });
    EXPECT_EQ(
        control,
        R"({"message":"Invalid control operation id: the id has 2 characters, not 32 or 36","ok":false,"requestId":"r8","type":"controlResult"})");
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

TEST_F(ServeFixture, ASecondLaunchWhileOneIsStartingIsRefused) {
    auto p = start_and_greet();
    auto refusal_of = [](const std::string& id) {
        return R"({"message":"Another session is still starting. Wait for its outcome before starting another.",)"
               R"("ok":false,"requestId":")" +
               id + R"(","type":"launchResult"})";
    };
    auto failure_of = [](const std::string& id) {
        return R"({"message":"/no/such/folder is not a folder","ok":false,"requestId":")" + id +
               R"(","type":"launchResult"})";
    };
    auto launch = [](const std::string& id) {
        return R"({"type":"launch","requestId":")" + id +
               R"(","kind":"claude","cwd":"/no/such/folder","background":false})"
               "\n";
    };
    // Both lines come in one write, so the second is nearly always read
    // before the first launch's thread reports (the thread fails at once:
    // the folder is missing); should the thread win that race, the pair is sent again.
    std::string refused_id;
    for (int attempt = 0; attempt < 5 && refused_id.empty(); ++attempt) {
        const std::string a = "a" + std::to_string(attempt), b = "b" + std::to_string(attempt);
        ASSERT_TRUE(p->write(launch(a) + launch(b)));
        std::vector<std::string> got;
        for (int i = 0; i < 2; ++i) {
            auto l = p->read_line_where(LiveProcess::out, kSoon, is_answer);
            ASSERT_TRUE(l.has_value());
            got.push_back(*l);
        }
        if (got[0] == refusal_of(b)) {
            EXPECT_EQ(got[1], failure_of(a));
            refused_id = b;
        } else {
            EXPECT_EQ(got, (std::vector<std::string>{failure_of(a), failure_of(b)}));
        }
    }
    ASSERT_FALSE(refused_id.empty());
    // Once the first has reported, the next launch is taken.
    ASSERT_TRUE(p->write(launch("c")));
    EXPECT_EQ(p->read_line_where(LiveProcess::out, kSoon, is_answer), failure_of("c"));

    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    std::vector<std::string> logged;
    for (const auto& l : lines_of(p->read_rest(LiveProcess::err, kSoon)))
        logged.push_back(l.substr(l.find(' ') + 1));
    auto has = [&](const std::string& want) {
        return std::find(logged.begin(), logged.end(), want) != logged.end();
    };
    EXPECT_TRUE(has("launch " + refused_id + ": refused, another is still starting"));
    EXPECT_TRUE(has(
        "launch c: claude in a folder that isn't there, in a terminal window, message none, 0 images, bus "
        "false, "
        "computer true"));
}

TEST_F(ServeFixture, ClosedStandardOutputDoesNotKillServe) {
    auto p = start();
    p->close_output(LiveProcess::out);
    // Every event write now fails; serve goes on, and reads and ends as usual.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(p->write("nope\n"));
    auto line = p->read_line_where(LiveProcess::err, kSoon,
                                   [](auto& l) { return l.rfind("pyrvane-engine: bad request", 0) == 0; });
    EXPECT_TRUE(line.has_value());
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    EXPECT_EQ(p->term_signal(), 0);
}

}  // namespace

namespace {

TEST_F(ServeFixture, ModelsAndToolkitRequests) {
    auto p = start_and_greet();
    ASSERT_TRUE(
        p->write("{\"type\":\"models\",\"requestId\":\"m-1\",\"kind\":\"gemini\"}\n"
                 "{\"type\":\"toolkit.refresh\"}\n"));
    // The two answers come in either order.
    std::optional<std::string> models, tk;
    while (!models || !tk) {
        auto line = p->read_line_where(LiveProcess::out, kSoon,
                                       [](auto& l) { return is_type(l, "models") || is_type(l, "toolkit"); });
        ASSERT_TRUE(line.has_value()) << "models: " << models.has_value() << ", toolkit: " << tk.has_value();
        (is_type(*line, "models") ? models : tk) = *line;
    }
    auto m = nlohmann::json::parse(*models);
    EXPECT_EQ(m["requestId"], "m-1");
    EXPECT_EQ(m["kind"], "gemini");
    EXPECT_EQ(m["choosable"], true);
    EXPECT_TRUE(m["error"].is_null());
    ASSERT_EQ(m["models"].size(), 4u);
    EXPECT_EQ(m["models"][3],
              nlohmann::json::parse(R"({"id":"flash-lite","label":"Flash Lite","group":null})"));

    auto t = nlohmann::json::parse(*tk);
    EXPECT_EQ(t["ok"], true) << *tk;
    ASSERT_TRUE(t["path"].is_string());
    std::ifstream in(t["path"].get<std::string>());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with("# Tools on this computer\n")) << text;
    EXPECT_TRUE(text.ends_with("\n## Your notes\n\n")) << text;
    p->close_input();
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

}  // namespace

// Launches through serve, as the desktop asks for them: a fake Claude Code
// (registered with the cards, its prompt on its command line, a terminal
// opened through a stand-in that records its arguments) and a fake Qwen Code
// in the background (its message typed once its screen settles), both in a
// folder whose name has spaces and punctuation.
TEST_F(ServeFixture, LaunchesAFakeAgentInAFolderWithSpacesAndPunctuation) {
    const std::filesystem::path bin = tmp.path() / "bin";
    const std::filesystem::path folder = tmp.path() / "My App! (v2) & 'co'";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(tmp.path() / "run");
    std::filesystem::permissions(tmp.path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(PV_FAKE_AGENT_BIN, bin / "claude");
    std::filesystem::copy_file(PV_TTY_PROBE_BIN, bin / "qwen");
    const std::filesystem::path record = tmp.path() / "terminal.txt";
    const char* path = std::getenv("PATH");
    auto p = std::make_unique<LiveProcess>(
        testing_support::engine_argv({"serve"}),
        std::vector<std::string>{
            "LOCALAPPDATA=" + (tmp.path() / "local").string(), "APPDATA=" + (tmp.path() / "roaming").string(),
            "USERPROFILE=" + (tmp.path() / "home").string(),
            "XDG_RUNTIME_DIR=" + (tmp.path() / "run").string(),
            "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
            "PYRVANE_TERMINAL=" + std::string(PV_ARG_RECORDER_BIN), "PV_RECORD_FILE=" + record.string()});
    ASSERT_TRUE(p->started());
    const std::filesystem::path support = tmp.path() / "local" / "Vesmark Pyrvane";
    auto answer = [&](const std::string& id) {
        return p->read_line_where(LiveProcess::out, 40s, [&](auto& l) {
            return is_type(l, "launchResult") && l.find("\"" + id + "\"") != std::string::npos;
        });
    };
    const nlohmann::json claude = {{"type", "launch"},          {"requestId", "L1"},
                                   {"kind", "claude"},          {"cwd", folder.string()},
                                   {"prompt", "fix it -- now"}, {"background", false}};
    ASSERT_TRUE(p->write(claude.dump() + "\n"));
    auto first = answer("L1");
    ASSERT_TRUE(first.has_value());
    auto r = nlohmann::json::parse(*first);
    ASSERT_EQ(r["ok"], true) << *first;
    const std::string launch = r["launch"].get<std::string>();
    const std::string session = r["session"].get<std::string>();
    EXPECT_EQ(session, "claude-" + launch);
    EXPECT_TRUE(r["warning"].is_null());

    // The fake agent runs in the folder with the prompt as its last argument,
    // after its card tools' settings file.
    auto info = nlohmann::json::parse(std::ifstream(support / "pty" / (session + ".json")), nullptr, false);
    ASSERT_TRUE(info.is_object());
    const int child = info["childPid"].get<int>();
    std::ifstream cmdline_file("/proc/" + std::to_string(child) + "/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(cmdline_file)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    for (std::size_t at = 0, nul; (nul = cmdline.find('\0', at)) != std::string::npos; at = nul + 1)
        argv.push_back(cmdline.substr(at, nul - at));
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[argv.size() - 2], "--");
    EXPECT_EQ(argv.back().rfind("fix it -- now\n\nYou have Pyrvane's tools (pyrvane)", 0), 0u) << argv.back();
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--mcp-config"), argv.end());
    std::error_code ec;
    EXPECT_EQ(std::filesystem::canonical("/proc/" + std::to_string(child) + "/cwd", ec), folder);

    // The terminal was asked to attach to the session.
    std::string recorded;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         recorded.find(session) == std::string::npos && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        std::ifstream in(record);
        recorded.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(recorded.find("attach\n" + session + "\n"), std::string::npos) << recorded;

    // A background qwen: no terminal, the message typed once its banner settles.
    const nlohmann::json qwen = {{"type", "launch"},       {"requestId", "L2"},      {"kind", "qwen"},
                                 {"cwd", folder.string()}, {"prompt", "hello qwen"}, {"background", true}};
    ASSERT_TRUE(p->write(qwen.dump() + "\n"));
    auto second = answer("L2");
    ASSERT_TRUE(second.has_value());
    auto q = nlohmann::json::parse(*second);
    ASSERT_EQ(q["ok"], true) << *second;
    EXPECT_TRUE(q["launch"].is_null());
    const std::string qsession = q["session"].get<std::string>();
    EXPECT_TRUE(std::regex_match(qsession, std::regex(R"(qwen-My-App---v2-----co--\d{1,5})"))) << qsession;
    {
        // The test reaches the session as serve does.
        testing_support::ScopedEnv local("LOCALAPPDATA", (tmp.path() / "local").string());
        testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
        // The probe answers the typed line a moment after the launch reported.
        constexpr std::string_view kGot = "got:hello qwen  (Started from Vesmark Pyrvane on Linux.";
        auto screen = pty::screen(qsession);
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             screen.ok() && screen->find(kGot) == std::string::npos &&
             std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            screen = pty::screen(qsession);
        }
        ASSERT_TRUE(screen.ok()) << screen.error().full_text();
        EXPECT_NE(screen->find(kGot), std::string::npos) << *screen;
    }
    {
        std::ifstream in(record);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find(qsession), std::string::npos);  // no terminal for a background launch
    }
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    for (const std::string& name : {session, qsession}) {
        auto s = nlohmann::json::parse(std::ifstream(support / "pty" / (name + ".json")), nullptr, false);
        if (s.is_object()) {
            ::kill(-s["childPid"].get<int>(), SIGKILL);
            ::kill(s["hostPid"].get<int>(), SIGKILL);
        }
    }
}
