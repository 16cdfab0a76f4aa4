// `pyrvane-engine cards-mcp` run as an agent runs it, beside a real `serve`:
// the whole road of a card from the tool call to the person's answer, a
// cancelled call, and a cards-mcp killed while it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cards/cards_db.h"
#include "cards/launch_registry.h"
#include "platform/exclusive_file_lock.h"
#include "support/hand_launch.h"
#include "support/live_process.h"
#include "support/mcp_sdk.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

// Bounds every wait that names no other limit: lines from serve, responses from cards-mcp and
// process exits. A wait that runs out gives an empty or null result, so the test fails instead of
// hanging.
constexpr auto kSoon = 10s;  // generous: the suite runs in parallel
// Lower case and hyphenated; WithoutALaunchOrItsKey shows that cards-mcp rejects the same id in
// upper case or without hyphens.
const std::string kLaunch = "00000000-0000-4000-8000-0000000000e2";
// admit passes the same key to the launch's row and to the key file, so the two agree.
const std::string kKey(64, 'e');

// Parsing with exceptions off turns a line that is not JSON into a discarded value, which is not
// an object, so such lines give false instead of throwing.
bool is_type(const std::string& line, std::string_view type) {
    auto j = json::parse(line, nullptr, false);
    return j.is_object() && j.value("type", "") == type;
}

// The card of a cards event line that satisfies `want`, or null.
template <class Pred>
json find_card(const std::string& line, Pred want) {
    auto j = json::parse(line, nullptr, false);
    // Any line that is not a cards event gives null, so wait_card goes on reading.
    if (!j.is_object() || j.value("type", "") != "cards") return nullptr;
    // Searches each launch's cards in the order the event lists them and returns the first match.
    for (const auto& launch : j["launches"])
        for (const auto& card : launch["cards"])
            if (want(card)) return card;
    return nullptr;
}

// Every test gets a fresh temporary directory. env() points both serve and cards-mcp at it, so the
// two processes share one support directory holding cards.db and the key files.
struct CardsMcpFixture : ::testing::Test {
    CardsMcpFixture() {
        // Only local and home are created here; the tests place their files under local.
        std::filesystem::create_directories(tmp.path() / "local");
        std::filesystem::create_directories(tmp.path() / "home");
    }

    // Sets the profile variables LOCALAPPDATA, APPDATA and USERPROFILE inside tmp. Every child
    // process gets them, so no test touches the real profile.
    std::vector<std::string> env() const {
        return {"LOCALAPPDATA=" + (tmp.path() / "local").string(),
                "APPDATA=" + (tmp.path() / "roaming").string(),
                "USERPROFILE=" + (tmp.path() / "home").string()};
    }
    // The tests write the key file and the launch row under this folder inside the LOCALAPPDATA
    // given to the children.
    std::filesystem::path support() const { return tmp.path() / "local" / "Vesmark Pyrvane"; }

    // The launch's key file, as admission leaves it.
    void write_key() const {
        // A fresh support directory has no folder for key files yet, and an ofstream into a
        // missing folder would fail without a word, so the folder is created first.
        std::filesystem::create_directories(cards::key_file(support(), kLaunch).parent_path());
        // The key is written with no trailing newline.
        std::ofstream(cards::key_file(support(), kLaunch)) << kKey;
    }

    // The launch's row, written through a second connection to cards.db.
    void admit() const {
        // The row is written before the key file, so a cards-mcp started after admit finds both.
        testing_support::admit_launch_by_hand(support(), kLaunch, kKey);
        write_key();
    }

    // Returns only after serve's first cards event, so serve is ready before a test admits a
    // launch or starts cards-mcp. Failures are recorded with EXPECT, so the caller still gets the
    // process.
    std::unique_ptr<LiveProcess> start_serve() {
        auto p = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), env());
        EXPECT_TRUE(p->started());
        EXPECT_TRUE(p->read_line_where(LiveProcess::out, kSoon, [](auto& l) { return is_type(l, "cards"); }));
        return p;
    }

    std::unique_ptr<LiveProcess> start_mcp() {
        // The launch id is the only argument. No readiness line is awaited: the first request
        // waits in the stdin pipe until cards-mcp reads it.
        auto p = std::make_unique<LiveProcess>(testing_support::engine_argv({"cards-mcp", kLaunch}), env());
        EXPECT_TRUE(p->started());
        return p;
    }

    // Sends a request without waiting for its response.
    static void send(LiveProcess& mcp, int id, const std::string& method, const json& params) {
        // One JSON object per line; the trailing newline ends the request.
        json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        EXPECT_TRUE(mcp.write(request.dump() + "\n"));
    }
    // Sends a request and reads the response with its id.
    static json call(LiveProcess& mcp, int id, const std::string& method,
                     const json& params = json::object()) {
        json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        EXPECT_TRUE(mcp.write(request.dump() + "\n"));
        // Lines before the match, such as notifications or responses with other ids, are passed
        // over by read_line_where.
        return response(mcp, id);
    }
    static json response(LiveProcess& mcp, int id, std::chrono::milliseconds within = kSoon) {
        // Matches the first stdout line whose id equals id. A timeout gives JSON null, so a
        // caller's comparison fails instead of throwing.
        auto line = mcp.read_line_where(LiveProcess::out, within, [id](const std::string& l) {
            auto j = json::parse(l, nullptr, false);
            return j.is_object() && j.contains("id") && j["id"] == id;
        });
        // The matched line is parsed again, this time allowing exceptions, because the predicate
        // has already shown that it parses.
        return line ? json::parse(*line) : json(nullptr);
    }
    static void notify(LiveProcess& mcp, const std::string& method, const json& params) {
        // A notification has no id, so nothing is read back.
        EXPECT_TRUE(
            mcp.write(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump() + "\n"));
    }
    static void initialize(LiveProcess& mcp) {
        // The handshake an MCP client does first: initialize with id 1, then the initialized
        // notification. The tests use ids from 2 up after this.
        auto init = call(mcp, 1, "initialize",
                         {{"protocolVersion", "2025-06-18"},
                          {"capabilities", json::object()},
                          {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
        // In this void helper, ASSERT returns only from the helper; the calling test goes on.
        ASSERT_TRUE(init.is_object());
        // The server replies with the protocol version that was asked for.
        EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
        notify(mcp, "notifications/initialized", json::object());
    }

    // The next card in a cards event of serve that satisfies `want`.
    template <class Pred>
    json wait_card(LiveProcess& serve, Pred want, std::chrono::milliseconds within = kSoon) {
        // Consumes serve's lines up to the match, other cards events included, so later waits
        // start after it. Gives null if the time runs out.
        json found;
        // found is overwritten on every line read, so after a timeout it holds null.
        serve.read_line_where(LiveProcess::out, within, [&](const std::string& l) {
            found = find_card(l, want);
            return !found.is_null();
        });
        return found;
    }

    // Every path the children use lies under this directory.
    testing_support::TempDir tmp;
};

// Every row must fail before any session starts: status 1 and nothing on stdout, even though a
// ping request waits on stdin.
TEST_F(CardsMcpFixture, WithoutALaunchOrItsKey) {
    struct Row {
        const char* name;
        std::vector<std::string> words;
        const char* err;
    };
    // In args-4 the id is valid but no key file exists; the extra word is not what gets reported,
    // and the error ends with the cause from the OS.
    const Row rows[] = {
        {"args-1 no launch id", {"cards-mcp"}, "Error: not a launch id\n"},
        {"args-2 upper case",
         {"cards-mcp", "00000000-0000-4000-8000-0000000000E2"},
         "Error: not a launch id\n"},
        {"args-3 no hyphens", {"cards-mcp", "000000000000400080000000000000e2"}, "Error: not a launch id\n"},
        {"args-4 no key file",
         {"cards-mcp", kLaunch, "extra"},
         "Error: this launch isn't registered with Pyrvane\n\nCaused by:\n    No such file or directory\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto ran = testing_support::run_engine(row.words,
                                               R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                               "\n",
                                               env());
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, row.err);
    }
}

// Starts no serve and writes only the key file, with no row. The session still answers initialize,
// ping and tools/list, and exits with 0 when stdin ends.
TEST_F(CardsMcpFixture, WithoutAnEngineTheSessionStillWorks) {
    write_key();
    const std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"
        "\n";
    auto ran = testing_support::run_engine({"cards-mcp", kLaunch}, input, env());
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    std::vector<json> lines;
    std::istringstream out(ran.out);
    for (std::string l; std::getline(out, l);) lines.push_back(json::parse(l));
    // Three lines: the initialized notification gets no reply, so three requests give three
    // responses.
    ASSERT_EQ(lines.size(), 3u) << ran.out;
    EXPECT_EQ(lines[0]["result"]["protocolVersion"], "2025-03-26");
    EXPECT_EQ(lines[0]["result"]["serverInfo"], (json{{"name", "pyrvane"}, {"version", "0.6.16"}}));
    // nlohmann::json keeps object keys sorted, so the dump puts id before jsonrpc.
    EXPECT_EQ(lines[1].dump(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    // Nine tools, the same number the SDK test lists by name.
    ASSERT_EQ(lines[2]["result"]["tools"].size(), 9u);

    // Input that ends before initialize: no session, exit status 1.
    auto early = testing_support::run_engine({"cards-mcp", kLaunch}, "", env());
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(early.out, "");
    EXPECT_EQ(early.err, "Error: standard input ended before the MCP session was initialized\n");
}

// One serve and one cards-mcp go through four stages in order. Each stage reads serve's stdout
// from where the previous stage stopped.
TEST_F(CardsMcpFixture, TheRoadOfACard) {
    auto serve = start_serve();
    // The launch's row is written while serve is already running.
    admit();
    auto mcp = start_mcp();
    initialize(*mcp);

    // 1. ask_person makes a waiting card; the person's answer comes back as the tool's text.
    send(*mcp, 2, "tools/call",
         {{"name", "ask_person"}, {"arguments", {{"question", "Deploy now?"}, {"options", {"Yes", "No"}}}}});
    // ask_person with options gives a card of kind ask in state waiting.
    json card =
        wait_card(*serve, [](const json& c) { return c["kind"] == "ask" && c["state"] == "waiting"; });
    ASSERT_TRUE(card.is_object());
    // Other requests are answered while the call waits.
    EXPECT_EQ(call(*mcp, 3, "ping").dump(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    // Sent on serve's stdin in place of the person's answer. cardId and revision are copied from
    // the waiting card just read.
    json answer = {{"type", "card.answer"},
                   {"requestId", "r1"},
                   {"cardId", card["id"]},
                   {"revision", card["revision"]},
                   {"answer", {{"choice", "Yes"}}}};
    ASSERT_TRUE(serve->write(answer.dump() + "\n"));
    // serve confirms the answer with a cardResult line whose ok is true.
    auto result =
        serve->read_line_where(LiveProcess::out, kSoon, [](auto& l) { return is_type(l, "cardResult"); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(json::parse(*result)["ok"], true) << *result;
    // Only now does request 2 get its response, with the chosen option as its text.
    json reply = response(*mcp, 2);
    EXPECT_EQ(
        reply.dump(),
        R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"The person chose: Yes","type":"text"}],"isError":false}})");
    const std::string first = card["id"];
    // The same card shows up again in a later cards event, now in state delivered.
    EXPECT_TRUE(wait_card(*serve, [&](const json& c) {
                    return c["id"] == first && c["state"] == "delivered";
                }).is_object());

    // 2. notifications/cancelled cancels the card, and the call gets no response.
    send(*mcp, 4, "tools/call",
         {{"name", "hand_off"}, {"arguments", {{"step", "Approve the payment"}, {"reason", "payment"}}}});
    // hand_off also makes a waiting card, of kind handOff.
    card = wait_card(*serve, [](const json& c) { return c["kind"] == "handOff" && c["state"] == "waiting"; });
    ASSERT_TRUE(card.is_object());
    const std::string second = card["id"];
    // requestId 4 names the tools/call sent just above.
    notify(*mcp, "notifications/cancelled", {{"requestId", 4}, {"reason", "the user stopped it"}});
    EXPECT_TRUE(wait_card(*serve, [&](const json& c) {
                    return c["id"] == second && c["state"] == "cancelled";
                }).is_object());
    // Reading up to the response to ping 5 passes over every line cards-mcp wrote before it, and
    // none of those may answer request 4.
    EXPECT_EQ(call(*mcp, 5, "ping").dump(), R"({"id":5,"jsonrpc":"2.0","result":{}})");
    // value("id", 0) gives 0 for lines without an id, such as notifications.
    for (const auto& l : mcp->skipped(LiveProcess::out))
        EXPECT_FALSE(json::parse(l).value("id", 0) == 4) << l;

    // 3. A fixed-text tool.
    json shown = call(*mcp, 6, "tools/call", {{"name", "set_status"}, {"arguments", {{"text", "Testing"}}}});
    EXPECT_EQ(shown["result"]["content"][0]["text"], "Shown.");

    // 4. Killing cards-mcp during a wait: the lease lapses, the card is
    // stopped, and the engine lives on past the late reply to the dead pipe.
    send(*mcp, 7, "tools/call", {{"name", "show_me"}, {"arguments", {{"question", "Where is Settings?"}}}});
    card = wait_card(*serve, [&](const json& c) {
        // Excludes the cancelled hand_off card, which can still appear in later cards events.
        return c["kind"] == "handOff" && c["state"] == "waiting" && c["id"] != second;
    });
    ASSERT_TRUE(card.is_object());
    const std::string third = card["id"];
    ::kill(mcp->pid(), SIGKILL);
    EXPECT_EQ(mcp->wait_exit(kSoon), -1);
    // Timed from the kill, since renewals of the card's lease stop at that moment.
    const auto killed = std::chrono::steady_clock::now();
    // 40 s, well past kSoon, leaves room for the lease to run out.
    EXPECT_TRUE(wait_card(
                    *serve, [&](const json& c) { return c["id"] == third && c["state"] == "stopped"; }, 40s)
                    .is_object());
    // Worked example: a 20 s lease last renewed up to 5 s before the kill lapses 15 to 20 s after
    // it. The bounds of 14 s and 30 s add slack on both sides.
    const auto lapsed = std::chrono::steady_clock::now() - killed;
    EXPECT_GE(lapsed,
              14s);  // the lease (20 s from the last wait, renewed at most 5 s before the kill)
    EXPECT_LE(lapsed, 30s);

    // A reply to the stopped card, copying the revision of the waiting card that was read before
    // the kill.
    json late = {{"type", "card.answer"},
                 {"requestId", "r2"},
                 {"cardId", third},
                 {"revision", card["revision"]},
                 {"answer", {{"done", true}}}};
    ASSERT_TRUE(serve->write(late.dump() + "\n"));
    result =
        serve->read_line_where(LiveProcess::out, kSoon, [](auto& l) { return is_type(l, "cardResult"); });
    ASSERT_TRUE(result.has_value());
    // The answer is refused, and serve keeps running, as the clean shutdown below shows.
    EXPECT_EQ(json::parse(*result)["ok"], false);
    // A shutdown message on stdin ends serve with status 0.
    ASSERT_TRUE(serve->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(serve->wait_exit(kSoon), 0);
}

// [SECTION] Interoperability with the MCP TypeScript SDK's own client

TEST_F(CardsMcpFixture, TheOfficialSdkClientConnectsListsAndCalls) {
    const std::string node = testing_support::program_in_path("node");
    const std::string npm = testing_support::program_in_path("npm");
    // Skips instead of failing when node or npm is missing.
    if (node.empty() || npm.empty())
        GTEST_SKIP() << "node or npm is not installed (scripts/install-deps.sh installs npm); the MCP SDK "
                        "interoperability test needs both";
    // Gives a folder of installed SDK modules, which is put on NODE_PATH so the script can load
    // them.
    auto modules = testing_support::mcp_sdk_modules(npm);
    ASSERT_TRUE(modules.ok()) << modules.error().full_text();

    auto serve = start_serve();
    admit();
    std::vector<std::string> env_with_modules = env();
    env_with_modules.push_back("NODE_PATH=" + modules->string());
    // The script gets the engine binary (the first word of engine_argv), the launch, a tool name
    // and its arguments as JSON, and prints one JSON object on stdout.
    auto ran = testing_support::run_process(
        {node, std::string(PV_TEST_DATA_DIR) + "/mcp_sdk_client.cjs", testing_support::engine_argv({})[0],
         kLaunch, "set_status", R"({"text":"From the SDK"})"},
        "", env_with_modules);
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto out = json::parse(ran.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << ran.out;
    EXPECT_EQ(out["server"], (json{{"name", "pyrvane"}, {"version", "0.6.16"}}));
    EXPECT_EQ(out["capabilities"].dump(), R"({"tools":{}})");
    // Only the length of the instructions is pinned, not their text.
    EXPECT_EQ(out["instructions"].get<std::string>().size(), 311u);
    EXPECT_EQ(
        out["tools"].dump(),
        R"(["show_me","suggest_routine","ask_person","hand_off","need_sign_in","set_status","set_steps","step_done","show_result"])");
    EXPECT_EQ(out["result"].dump(), R"({"content":[{"text":"Shown.","type":"text"}],"isError":false})");

    // The status reached the serving engine.
    auto status = serve->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
        return l.find(R"("status":"From the SDK")") != std::string::npos;
    });
    EXPECT_TRUE(status.has_value());
    ASSERT_TRUE(serve->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(serve->wait_exit(kSoon), 0);
}

}  // namespace
