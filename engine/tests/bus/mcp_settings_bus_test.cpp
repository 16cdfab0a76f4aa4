// The agents' MCP settings with the bus on, against the fake bus program:
// the bus entry its `harness config` wrote is kept beside Pyrvane's own, the
// kinds without a file get the bus server on their command line, the maker's
// harness runs under `agent run`, and two launches get linked.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "bus/link_worker.h"
#include "bus/mcp_settings.h"
#include "common/whole_file.h"
#include "support/env_var.h"
#include "support/fake_bus.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::AgentKind;
using nlohmann::json;
using testing_support::FakeBus;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Tests bus::write_agent_mcp_settings with the bus on, using the fake bus program named by
// PYRVANE_BUS_BIN. For kinds that read a settings file, the fake's `harness config` writes that
// file, and the result keeps its vesmark-bus entry beside the engine's own servers. Codex and
// Goose take the bus server as command-line options and get no file. The Vesmark kind is wrapped
// in `agent run`, and two recorded agents are linked through the fake's `link` command. kTasks and
// kDriver are the card-tools and computer-use commands the requests carry.
const bus::McpCommand kTasks{"/support/bin/pyrvane-engine", {"cards-mcp", "L1"}};
const bus::McpCommand kDriver{"/opt/cua/cua-driver", {"mcp"}};

struct McpWithBus : testing::Test {
    TempDir tmp;
    FakeBus fake;
    // vars is the environment places() hands to the code. The ScopedEnv members below put the same
    // values, plus FAKE_BUS_DIR, in the real process environment.
    std::map<std::string, std::string> vars{{"LOCALAPPDATA", (tmp.path() / "local").string()},
                                            {"PYRVANE_BUS_BIN", fake.program().string()}};
    ScopedEnv bin{"PYRVANE_BUS_BIN", fake.program().string()};
    ScopedEnv dir{"FAKE_BUS_DIR", fake.dir().string()};
    ScopedEnv local{"LOCALAPPDATA", (tmp.path() / "local").string()};
    ScopedEnv runtime{"VESMARK_BUS_RUNTIME_DIR", std::nullopt};

    bus::McpPlaces places() const {
        // The lookup captures this and returns pointers into vars, so the fixture must outlive any
        // McpPlaces built here.
        return {tmp.path() / "bus", [this](const char* name) -> const char* {
                    auto it = vars.find(name);
                    return it == vars.end() ? nullptr : it->second.c_str();
                }};
    }
    pv::Result<bus::McpSetup> write(AgentKind kind, std::optional<bus::McpCommand> computer,
                                    std::optional<bus::McpCommand> tasks) const {
        // Every request uses agent id pyrvane-x-1, a display name containing a non-ASCII middle
        // dot, and the bus turned on.
        return bus::write_agent_mcp_settings(bus::McpRequest{kind, "pyrvane-x-1", "Agent \u00b7 w", true,
                                                             std::move(computer), std::move(tasks)},
                                             places());
    }
    // The bus server's arguments for the agent.
    std::vector<std::string> server_args() const {
        // Data lives under LOCALAPPDATA/Vesmark Bus. The runtime folder is Vesmark
        // Pyrvane/bus/run, the same folder agents get as VESMARK_BUS_RUNTIME_DIR.
        return {"mcp",           "stdio",
                "--scope",       "pyrvane",
                "--agent",       "pyrvane-x-1",
                "--name",        "Agent \u00b7 w",
                "--data-dir",    (tmp.path() / "local" / "Vesmark Bus").string(),
                "--runtime-dir", (tmp.path() / "local" / "Vesmark Pyrvane" / "bus" / "run").string()};
    }
};

TEST_F(McpWithBus, SettingsFilesKeepTheBusEntryBesidePyrvanes) {
    struct Row {
        AgentKind kind;
        const char* harness;  // its word for `harness config`
        const char* file;     // the settings file's name after the agent's
        const char* root;     // the servers' key
    };
    const Row rows[] = {
        {AgentKind::Claude, "claude-code", ".mcp.json", "mcpServers"},
        {AgentKind::Opencode, "opencode", ".opencode.json", "mcp"},
        {AgentKind::Copilot, "copilot-cli", ".copilot.json", "mcpServers"},
        {AgentKind::Gemini, "gemini-cli", ".gemini-cli.json", "mcpServers"},
    };
    // Points Gemini's system settings at a file that does not exist, so nothing outside the test
    // is merged in.
    vars["GEMINI_CLI_SYSTEM_SETTINGS_PATH"] = (tmp.path() / "no-system.json").string();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.harness);
        // The call log is cleared on each row, so it holds only that row's harness config call.
        fake.unset("calls.log");
        auto setup = write(row.kind, kDriver, kTasks);
        ASSERT_TRUE(setup.ok()) << setup.error().full_text();
        EXPECT_TRUE(setup->bus);
        const fs::path file = tmp.path() / "bus" / ("pyrvane-x-1" + std::string(row.file));
        // The log shows the arguments tab-separated: the harness word, the scope, the agent id,
        // the display name, and the output file that is read back below.
        EXPECT_EQ(fake.calls(),
                  std::vector<std::string>{"harness\tconfig\t" + std::string(row.harness) +
                                           "\t--scope\tpyrvane\t--agent\tpyrvane-x-1\t--name\tAgent "
                                           "\u00b7 w\t--output\t" +
                                           file.string()});
        const json written = json::parse(*pv::read_whole_file(file));
        const json& servers = written[row.root];
        ASSERT_TRUE(servers.contains("vesmark-bus")) << written.dump();
        EXPECT_EQ(servers["vesmark-bus"]["command"], fake.program().string());
        EXPECT_TRUE(servers.contains("cua_driver")) << written.dump();
        // The card tools go into the file only for Claude; cua_driver goes in for every kind here.
        EXPECT_EQ(servers.contains("pyrvane"), row.kind == AgentKind::Claude) << written.dump();
        // The runtime folder is the first variable the agent is given.
        EXPECT_EQ(setup->env.front(),
                  (std::pair<std::string, std::string>{
                      "VESMARK_BUS_RUNTIME_DIR",
                      (tmp.path() / "local" / "Vesmark Pyrvane" / "bus" / "run").string()}));
    }
}

TEST_F(McpWithBus, CodexAndGooseGetTheBusServerOnTheirCommandLine) {
    auto codex = write(AgentKind::Codex, std::nullopt, std::nullopt);
    ASSERT_TRUE(codex.ok()) << codex.error().full_text();
    std::string list = "[";
    // The expected value is a bracketed, comma-separated list of each server argument passed
    // through escape_quotes.
    for (const std::string& a : server_args()) list += (list.size() > 1 ? "," : "") + bus::escape_quotes(a);
    list += "]";
    EXPECT_EQ(
        codex->args,
        (std::vector<std::string>{
            "-c", "mcp_servers.vesmark_bus.command=" + bus::escape_quotes(fake.program().string()), "-c",
            "mcp_servers.vesmark_bus.args=" + list, "-c", "mcp_servers.vesmark_bus.startup_timeout_sec=20"}));

    auto goose = write(AgentKind::Goose, std::nullopt, std::nullopt);
    ASSERT_TRUE(goose.ok()) << goose.error().full_text();
    std::vector<std::string> words = {fake.program().string()};
    for (const std::string& a : server_args()) words.push_back(a);
    std::string quoted;
    // Goose gets the program and its 12 arguments as one space-joined string of shell-quoted
    // words.
    for (const std::string& w : bus::shell_quote_args(words)) quoted += (quoted.empty() ? "" : " ") + w;
    EXPECT_EQ(goose->args, (std::vector<std::string>{"session", "--with-extension", quoted}));
    EXPECT_EQ(words.size(), 13u);
    EXPECT_TRUE(fake.calls().empty());  // no file, no harness config
}

TEST_F(McpWithBus, TheHarnessRunsUnderAgentRun) {
    auto setup = write(AgentKind::Vesmark, kDriver, kTasks);
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    EXPECT_EQ(setup->wrapper,
              (std::vector<std::string>{fake.program().string(), "agent", "run", "--scope", "pyrvane", "--id",
                                        "pyrvane-x-1", "--name", "Agent \u00b7 w", "--"}));
    // Even with kDriver passed, the Vesmark kind reports no computer-use entry, though it keeps
    // the card tools.
    EXPECT_FALSE(setup->computer);
    EXPECT_TRUE(setup->tasks);
    // Building the wrapper needs no call to the program.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(McpWithBus, WhatTheBusProgramGetsWrong) {
    struct Row {
        const char* name;
        const char* control;
        const char* text;
        const char* message;
    };
    // The fake's harness config either fails with a reason, which is trimmed in the message, or
    // writes text that is not JSON.
    const Row rows[] = {
        {"no such harness", "harness-fail", "  no such harness\n",
         "Vesmark Bus couldn't prepare claude-code: no such harness"},
        {"not JSON", "harness-garbage", "", "Vesmark Bus wrote an unreadable config file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.set(row.control, row.text);
        auto setup = write(AgentKind::Claude, std::nullopt, kTasks);
        fake.unset(row.control);
        ASSERT_FALSE(setup.ok());
        // Only the top message is compared, not the full error chain.
        EXPECT_EQ(setup.error().message, row.message);
    }
}

TEST_F(McpWithBus, TwoLaunchesGetLinked) {
    // The link is waited for up to 20 seconds below, so it need not happen inside
    // record_bus_agent.
    bus::record_bus_agent("pyrvane-claude-aaaa0001");
    bus::record_bus_agent("pyrvane-codex-bbbb0002");
    // The later agent comes first in the link call and the earlier one second.
    EXPECT_TRUE(fake.wait_for_call("link\t--scope\tpyrvane\tpyrvane-codex-bbbb0002\tpyrvane-claude-aaaa0001",
                                   std::chrono::seconds(20)));
    // Recording agents runs nothing but link commands.
    for (const std::string& call : fake.calls()) EXPECT_TRUE(call.starts_with("link\t")) << call;
}

}  // namespace
