// The agents' MCP settings: what each kind gets for the card tools and the
// computer-use driver (the bus program does not exist here, so the bus is
// asked for only where its absence is the point).
#include "bus/mcp_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "common/whole_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::AgentKind;

// Tests bus::write_agent_mcp_settings with the bus off, or with its program absent. The checks
// cover which arguments, environment and settings file each agent kind gets for the card tools
// (kTasks) and the computer-use driver (kDriver). Places supplies the bus folder and a map-backed
// environment lookup, and request fixes the agent id and name. Claude and Gemini get files in the
// bus folder, Codex gets -c options and Pi gets nothing. Asking for the bus without a program, or
// for a kind the bus does not support, is refused.
struct Places {
    Places() {
        // The lookup captures this, so a Places must not be copied or moved once built; the
        // returned names point into vars.
        env = [this](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
        vars["LOCALAPPDATA"] = (tmp.path() / "local").string();
    }
    bus::McpPlaces places() const { return {tmp.path() / "bus", env}; }
    testing_support::TempDir tmp;
    std::map<std::string, std::string> vars;
    pv::EnvLookup env;
};

const bus::McpCommand kTasks{"/support/bin/pyrvane-engine", {"cards-mcp", "L1"}};
const bus::McpCommand kDriver{"/opt/cua/cua-driver", {"mcp"}};

// Fixes the agent id and display name, so the file names and texts below are predictable.
bus::McpRequest request(AgentKind kind, bool bus, std::optional<bus::McpCommand> computer,
                        std::optional<bus::McpCommand> tasks) {
    return bus::McpRequest{kind, "pyrvane-x-1",       "Claude Code \u00b7 w",
                           bus,  std::move(computer), std::move(tasks)};
}

TEST(McpSettings, ClaudeGetsASettingsFileWithTheTaskTools) {
    Places p;
    auto setup =
        bus::write_agent_mcp_settings(request(AgentKind::Claude, false, kDriver, kTasks), p.places());
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    const fs::path file = p.tmp.path() / "bus" / "pyrvane-x-1.mcp.json";
    // Claude is pointed at its file with --mcp-config.
    EXPECT_EQ(setup->args, (std::vector<std::string>{"--mcp-config", file.string()}));
    EXPECT_TRUE(setup->tasks);
    EXPECT_TRUE(setup->computer);
    EXPECT_FALSE(setup->bus);
    // The file is pretty-printed with two spaces and sorted keys. The card tools get a timeout of
    // 1620000, a thousand times Codex's tool_timeout_sec of 1620 below, while the driver gets
    // none.
    EXPECT_EQ(
        *pv::read_whole_file(file),
        "{\n  \"mcpServers\": {\n    \"cua_driver\": {\n      \"args\": [\n        \"mcp\"\n      ],\n      "
        "\"command\": \"/opt/cua/cua-driver\",\n      \"type\": \"stdio\"\n    },\n    \"pyrvane\": {\n      "
        "\"args\": [\n        \"cards-mcp\",\n        \"L1\"\n      ],\n      \"command\": "
        "\"/support/bin/pyrvane-engine\",\n      \"timeout\": 1620000,\n      \"type\": \"stdio\"\n    }\n  "
        "}\n}");
}

TEST(McpSettings, CodexGetsEightOptionsForTheTaskTools) {
    Places p;
    auto setup = bus::write_agent_mcp_settings(
        request(AgentKind::Codex, false, std::nullopt, bus::McpCommand{"/a \"b\"\\c", {}}), p.places());
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    // Four -c pairs: the tool timeout, the command in double quotes with each quote and backslash
    // escaped, an empty argument list and a 20-second startup timeout. With no computer given,
    // there is no driver entry.
    EXPECT_EQ(setup->args, (std::vector<std::string>{"-c", "mcp_servers.pyrvane.tool_timeout_sec=1620", "-c",
                                                     "mcp_servers.pyrvane.command=\"/a \\\"b\\\"\\\\c\"",
                                                     "-c", "mcp_servers.pyrvane.args=[]", "-c",
                                                     "mcp_servers.pyrvane.startup_timeout_sec=20"}));
    EXPECT_TRUE(setup->tasks);
}

TEST(McpSettings, KindsWithoutMcpGetNothing) {
    Places p;
    auto setup = bus::write_agent_mcp_settings(request(AgentKind::Pi, false, kDriver, kTasks), p.places());
    ASSERT_TRUE(setup.ok());
    EXPECT_TRUE(setup->args.empty());
    EXPECT_TRUE(setup->env.empty());
    EXPECT_FALSE(setup->tasks || setup->computer || setup->bus);
    // For a kind without MCP, not even the bus folder is created.
    EXPECT_FALSE(fs::exists(p.tmp.path() / "bus"));
}

TEST(McpSettings, GeminiKeepsTheSystemSettingsAndNeverChangesThem) {
    Places p;
    // The system file already names cua_driver with another command, plus a server of its own.
    const fs::path system = p.tmp.write(
        "etc/settings.json",
        R"({"theme":"dark","mcpServers":{"cua_driver":{"command":"old"},"mine":{"command":"m"}}})");
    p.vars["GEMINI_CLI_SYSTEM_SETTINGS_PATH"] = system.string();
    auto setup =
        bus::write_agent_mcp_settings(request(AgentKind::Gemini, false, kDriver, kTasks), p.places());
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    const fs::path file = p.tmp.path() / "bus" / "pyrvane-x-1.gemini-cli.json";
    ASSERT_EQ(setup->env.size(), 1u);
    // The only variable given points Gemini's system settings at the merged copy.
    EXPECT_EQ(setup->env[0],
              (std::pair<std::string, std::string>{"GEMINI_CLI_SYSTEM_SETTINGS_PATH", file.string()}));
    EXPECT_FALSE(setup->tasks);  // gemini takes no task tools
    auto merged = nlohmann::json::parse(*pv::read_whole_file(file));
    EXPECT_EQ(merged["theme"], "dark");
    // Merging keeps the system file's other keys and servers and replaces its cua_driver with
    // kDriver.
    EXPECT_EQ(merged["mcpServers"]["mine"]["command"], "m");
    EXPECT_EQ(merged["mcpServers"]["cua_driver"]["command"], "/opt/cua/cua-driver");
    EXPECT_FALSE(merged["mcpServers"].contains("pyrvane"));
    // The original system file is byte for byte unchanged.
    EXPECT_EQ(*pv::read_whole_file(system),
              R"({"theme":"dark","mcpServers":{"cua_driver":{"command":"old"},"mine":{"command":"m"}}})");
}

TEST(McpSettings, TheBusWithoutItsProgram) {
    Places p;
    auto a =
        bus::write_agent_mcp_settings(request(AgentKind::Claude, true, std::nullopt, kTasks), p.places());
    ASSERT_FALSE(a.ok());
    // With no PYRVANE_BUS_BIN and nothing installed, the bus program is reported missing.
    EXPECT_EQ(a.error().full_text(), "Vesmark Bus isn't downloaded yet");
    // With a program named, a kind without bus support is refused.
    p.vars["PYRVANE_BUS_BIN"] = PV_FAKE_AGENT_BIN;
    auto b =
        bus::write_agent_mcp_settings(request(AgentKind::Pi, true, std::nullopt, std::nullopt), p.places());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().full_text(), "Vesmark Bus isn't set up for this agent yet");
}

TEST(McpSettings, NamesAndQuoting) {
    const std::string name = bus::new_agent_name(AgentKind::Vesmark);
    // `pyrvane-vesmark-` is 16 characters, so 8 more follow it.
    EXPECT_EQ(name.size(), 24u);
    EXPECT_EQ(name.rfind("pyrvane-vesmark-", 0), 0u);
    // The result is wrapped in double quotes with the backslash doubled.
    EXPECT_EQ(bus::escape_quotes("C:\\a"), "\"C:\\\\a\"");
    // An apostrophe closes the single quote, is escaped and reopens it, so it's becomes 'it'\''s'.
    // An empty word becomes a pair of quotes.
    EXPECT_EQ(bus::shell_quote_args({"it's", ""}), (std::vector<std::string>{"'it'\\''s'", "''"}));
}

}  // namespace
