// The maker's bus through `pyrvane-engine serve`: the answer to bus.prepare,
// and a `send` to a hosted agent that has a bus id, taken by the bus (the
// agent is told in its terminal) or refused (the text is typed instead).
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "bus/manifest.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"
#include "support/env_var.h"
#include "support/fake_bus.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::FakeBus;
using testing_support::FakeMessages;
using testing_support::LiveProcess;
using testing_support::TempDir;

constexpr auto kSoon = 15s;  // generous: the suite runs in parallel

// Parses with exceptions off, so a line that isn't JSON, or is JSON but not an object, gives ""
// instead of throwing; only an object's "type" string comes back.
std::string type_of(const std::string& line) {
    const json j = json::parse(line, nullptr, false);
    return j.is_object() ? j.value("type", "") : "";
}

// Points the three profile variables into the temp dir, so whatever serve derives from them, such
// as the "local/Vesmark Pyrvane" folder checked below, lands there and not in the real profile.
std::vector<std::string> folder_env(const TempDir& tmp) {
    return {"LOCALAPPDATA=" + (tmp.path() / "local").string(), "APPDATA=" + (tmp.path() / "roaming").string(),
            "USERPROFILE=" + (tmp.path() / "home").string()};
}

// Starts serve, asks bus.prepare and gives the `bus` event.
std::optional<std::string> prepare(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env) {
    // Each call runs its own serve process, which the LiveProcess owns until the function returns.
    LiveProcess serve(argv, env);
    // A failed start or write gives nullopt; otherwise lines such as hello are skipped until one
    // whose type is "bus" arrives or kSoon passes.
    if (!serve.started() || !serve.write("{\"type\":\"bus.prepare\"}\n")) return std::nullopt;
    auto event = serve.read_line_where(LiveProcess::out, kSoon, [](auto& l) { return type_of(l) == "bus"; });
    (void)serve.write("{\"type\":\"shutdown\"}\n");
    EXPECT_EQ(serve.wait_exit(kSoon), 0);
    return event;
}

TEST(BusThroughServe, PrepareAnswersWithTheBusEvent) {
    TempDir tmp;
    FakeBus fake;
    const auto env = folder_env(tmp);

    // The comparison is on the exact text, so key order and spacing in serve's output must match
    // too.
    EXPECT_EQ(prepare(testing_support::engine_argv({"serve"}), env),
              R"({"message":"Vesmark Bus is Vesmark's own program and isn't shipped for Linux; )"
              R"(set PYRVANE_BUS_BIN to a vesmark-bus program","ready":false,"type":"bus"})");

    // With PYRVANE_BUS_BIN naming the fake bus, serve reports ready, and the next check shows it
    // installs nothing into the profile's bin folder in that case.
    auto with_override = env;
    with_override.push_back("PYRVANE_BUS_BIN=" + fake.program().string());
    EXPECT_EQ(prepare(testing_support::engine_argv({"serve"}), with_override),
              R"({"ready":true,"type":"bus"})");
    EXPECT_FALSE(fs::exists(tmp.path() / "local" / "Vesmark Pyrvane" / "bin"));

    // An engine with the bus beside it installs it; nothing starts the daemon.
    const fs::path app = tmp.path() / "app";
    // A copy of the engine binary with the fake bus beside it as "vesmark-bus"; prepare is run
    // from this copy, not PV_ENGINE_BIN.
    fs::create_directories(app);
    fs::copy_file(PV_ENGINE_BIN, app / "pyrvane-engine");
    fake.copy_as(app / "vesmark-bus");
    EXPECT_EQ(prepare({(app / "pyrvane-engine").string(), "serve"}, env), R"({"ready":true,"type":"bus"})");
    // The manifest decides where under the profile folder the program is looked up; a result that
    // names an existing file shows prepare put it there.
    const auto installed = bus::installed_program(bus::kManifest, tmp.path() / "local" / "Vesmark Pyrvane");
    ASSERT_TRUE(installed);
    EXPECT_TRUE(fs::exists(*installed));
    // No command at all reached the fake bus, so prepare neither started the daemon nor made a
    // scope.
    EXPECT_TRUE(fake.calls().empty());
}

// A fake agent hosted in a session, with a bus MCP server as its child as a
// launched agent has: the scanner gives it that bus id.
class SendThroughServe : public ::testing::Test {
protected:
    // Given to the bus server as its --agent argument; the snapshot must report it as the agent's
    // busId.
    static constexpr const char* kBusId = "pyrvane-claude-1a2b3c4d";

    void SetUp() override {
        for (const char* dir : {"local", "home", "run", "bin", "proj"})
            fs::create_directories(tmp_.path() / dir);
        // The runtime dir is limited to its owner before the session host uses it.
        fs::permissions(tmp_.path() / "run", fs::perms::owner_all);
        fs::copy_file(PV_FAKE_AGENT_BIN, tmp_.path() / "bin" / "claude");
        fake_.copy_as(tmp_.path() / "bin" / "vesmark-bus");
        // The fake bus's address is the FakeMessages server, so messages it is asked to post are
        // recorded by messages_ and answered as messages_ says.
        fake_.set("address", messages_.address("/"));
        // These set variables in the test process itself, so start_session and the pty calls below
        // use the temp dirs; they are restored when the optionals are destroyed.
        local_.emplace("LOCALAPPDATA", (tmp_.path() / "local").string());
        runtime_.emplace("XDG_RUNTIME_DIR", (tmp_.path() / "run").string());
        bus_dir_.emplace("FAKE_BUS_DIR", fake_.dir().string());  // for the agent's bus server

        pty::host::StartOptions options;
        options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
        auto started = pty::host::start_session(
            "bus-agent",
            model::Spec{
                fs::canonical(tmp_.path() / "proj"), (tmp_.path() / "bin" / "claude").string(), {}, {}},
            options);
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        session_ = *started;
        // The tab-separated line typed into the fake agent names the fake bus program, the name
        // "vesmark-bus" and the arguments "mcp stdio --agent" with the bus id.
        ASSERT_TRUE(pty::type_text(session_->name, "spawn\t" + fake_.program().string() +
                                                       "\tvesmark-bus\tmcp\tstdio\t--agent\t" + kBusId)
                        .ok());
        // Waiting for the fake bus to record that call means the bus child exists before serve
        // starts scanning.
        ASSERT_TRUE(fake_.wait_for_call(std::string("mcp\tstdio\t--agent\t") + kBusId, kSoon));

        auto env = std::vector<std::string>{"APPDATA=" + (tmp_.path() / "roaming").string(),
                                            "USERPROFILE=" + (tmp_.path() / "home").string(),
                                            "PYRVANE_BUS_BIN=" + fake_.program().string(), fake_.env_entry(),
                                            "PYRVANE_ENGINE_BIN=" + std::string(PV_ENGINE_BIN)};
        serve_ = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), env);
        ASSERT_TRUE(serve_->started());
        // The first line is hello; reading it here lets later reads start after it.
        ASSERT_TRUE(serve_->read_line(LiveProcess::out, kSoon).has_value());  // hello
    }

    // Serve is shut down before the session goes, then the host is killed and the negative pid
    // kills the agent's whole process group, so a failed test leaves nothing running.
    void TearDown() override {
        if (serve_) {
            (void)serve_->write("{\"type\":\"shutdown\"}\n");
            EXPECT_EQ(serve_->wait_exit(kSoon), 0);
        }
        if (session_) {
            (void)pty::request(session_->name, pty::request_object(pty::Op::stop));
            ::kill(static_cast<pid_t>(session_->host_pid), SIGKILL);
            ::kill(-static_cast<pid_t>(session_->child_pid), SIGKILL);
        }
    }

    // The agent's id once a snapshot lists it with its bus id.
    std::optional<std::string> agent_id() {
        // Stays empty until a snapshot lists an agent with both the session child's pid and
        // kBusId, so snapshots from scans that saw the agent without its bus child are skipped.
        std::string id;
        auto snapshot = serve_->read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
            const json j = json::parse(l, nullptr, false);
            if (!j.is_object() || j.value("type", "") != "snapshot") return false;
            for (const json& a : j["agents"])
                if (a.value("pid", 0) == static_cast<int>(session_->child_pid) &&
                    a.value("busId", "") == kBusId)
                    id = a.value("id", "");
            return !id.empty();
        });
        // Nullopt when no such snapshot came within kSoon.
        if (!snapshot) return std::nullopt;
        return id;
    }

    // Writes one send request, then skips every line until the sendResult with the same requestId,
    // waiting up to 30 s.
    std::optional<json> send(const std::string& id, const std::string& request_id, const std::string& text) {
        const json request = {{"type", "send"}, {"requestId", request_id}, {"agentId", id}, {"text", text}};
        if (!serve_->write(request.dump() + "\n")) return std::nullopt;
        auto result = serve_->read_line_where(LiveProcess::out, 30s, [&](const std::string& l) {
            const json j = json::parse(l, nullptr, false);
            return j.is_object() && j.value("type", "") == "sendResult" &&
                   j.value("requestId", "") == request_id;
        });
        if (!result) return std::nullopt;
        return json::parse(*result);
    }

    // Polls the session's screen every 50 ms until the text appears or kSoon passes; a failed
    // screen read just counts as not yet.
    bool screen_shows(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + kSoon;
        for (;;) {
            auto screen = pty::screen(session_->name);
            if (screen.ok() && screen->find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    // Members are destroyed in reverse order: serve_ first, then the session, the variables, the
    // servers and last the temp dir that holds them all.
    TempDir tmp_;
    FakeBus fake_;
    FakeMessages messages_;
    std::optional<testing_support::ScopedEnv> local_, runtime_, bus_dir_;
    std::optional<model::Session> session_;
    std::unique_ptr<LiveProcess> serve_;
};

TEST_F(SendThroughServe, TakenByTheBusTheAgentIsTold) {
    const auto id = agent_id();
    ASSERT_TRUE(id.has_value());
    const auto result = send(*id, "s1", "please look at the build");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(
        result->dump(),
        R"({"delivery":"bus","message":"Sent through Vesmark Bus","ok":true,"requestId":"s1","type":"sendResult"})");
    // Exactly one message was posted; its idempotency key is "pyrvane-" plus the requestId, here
    // "pyrvane-s1".
    const auto seen = messages_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].body.find("\"to\": \"" + std::string(kBusId) + "\""), std::string::npos)
        << seen[0].body;
    EXPECT_NE(seen[0].body.find("\"idempotencyKey\": \"pyrvane-s1\""), std::string::npos) << seen[0].body;
    EXPECT_NE(seen[0].body.find("please look at the build"), std::string::npos);
    EXPECT_TRUE(screen_shows(
        "I sent you a message on Vesmark Bus. Check your inbox (check_inbox) and do what it asks."));
    // The daemon was started for it, and the scope made.
    const auto calls = fake_.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "start"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "scope\tcreate\tpyrvane"), calls.end());
}

TEST_F(SendThroughServe, RefusedByTheBusTheTextIsTyped) {
    // The messages server answers 403, so the bus refuses the message.
    messages_.answer_with(403, "{}");
    const auto id = agent_id();
    ASSERT_TRUE(id.has_value());
    const auto result = send(*id, "s2", "typed instead");
    ASSERT_TRUE(result.has_value());
    // The send still succeeds, but its delivery is not "bus".
    EXPECT_EQ(result->value("ok", false), true) << result->dump();
    EXPECT_FALSE(result->contains("delivery") && (*result)["delivery"] == "bus") << result->dump();
    EXPECT_TRUE(screen_shows("typed instead"));
    // Serve's stderr names the agent and the refusal; the line is matched by its fixed start and,
    // below, its fixed end, with the 403 status at the end.
    auto line = serve_->read_line_where(LiveProcess::err, kSoon, [](const std::string& l) {
        return l.starts_with("pyrvane: Vesmark Bus didn't take a message for @");
    });
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->ends_with(
        ", typing it instead: Vesmark Bus didn't take it: Vesmark Bus refused the message (403)"))
        << *line;
}

}  // namespace
