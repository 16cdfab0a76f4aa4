// The MCP servers a launched agent gets: the maker's bus (`vesmark_bus`), the
// computer-use driver (`cua_driver`) and the engine's task tools (`pyrvane`).
// Each agent kind takes them its own way: a settings file named on its
// command line, `-c` options, a variable that points at a settings file, or
// one option per server. This file turns the choice for one agent into what
// the launch adds to its start: files in the support folder's bus folder,
// arguments, environment pairs and, for the maker's harness, a wrapper.
//
// Threads: any. No lock is taken: every launch writes only the files named
// after its own agent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/folders.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/enums.h"

namespace bus {

// The task tools' time limit: a tool call may wait 25 minutes for the person.
inline constexpr std::int64_t kTaskToolsTimeoutMs = 1'620'000;

// One MCP server program, spoken to over its standard streams.
struct McpCommand {
    std::string command;            // the program's path
    std::vector<std::string> args;  // its arguments
};

// What the launch adds to an agent's start.
struct McpSetup {
    std::string agent;                                     // the agent's bus name, as given
    std::string name;                                      // its display name on the bus, as given
    std::vector<std::string> args;                         // added to the agent's command line
    std::vector<std::pair<std::string, std::string>> env;  // set for the agent process
    std::vector<std::string> wrapper;                      // put in front of the command (harness + bus)
    bool bus = false;                                      // the bus was asked for and set up
    bool computer = false;  // the driver's server was given to a kind that takes it
    bool tasks = false;     // the task tools were given to a kind that takes it
};

// What to prepare for one launch.
struct McpRequest {
    model::AgentKind kind = model::AgentKind::Claude;  // the agent kind
    std::string agent;                                 // from new_agent_name
    std::string name;                                  // display name on the bus
    bool bus = false;                                  // join the maker's bus
    std::optional<McpCommand> computer;                // the computer-use driver's server
    std::optional<McpCommand> tasks;                   // the task tools' server
};

// Where the files go and what the environment says; tests give their own.
struct McpPlaces {
    std::filesystem::path bus_dir;  // the support folder's "bus" folder
    pv::EnvLookup env;              // the engine's environment
};

// Whether the kind reads the computer-use driver's MCP entry.
bool takes_driver(model::AgentKind kind);

// "pyrvane-", the kind's word, "-" and the first 8 characters of a fresh
// random UUID: pyrvane-codex-5e0c19b2.
std::string new_agent_name(model::AgentKind kind);

// Writes the kind's MCP entries where the kind reads them. Errors: "Vesmark
// Bus isn't downloaded yet", "Vesmark Bus isn't set up for this agent yet",
// the bus program's run errors, "Vesmark Bus couldn't prepare <word>: <stderr>",
// "Vesmark Bus wrote an unreadable config file", "Vesmark Bus wrote an
// unreadable settings file", and the file system's errors.
pv::Result<McpSetup> write_agent_mcp_settings(const McpRequest& request);
pv::Result<McpSetup> write_agent_mcp_settings(const McpRequest& request, const McpPlaces& places);

// The bus program's arguments for serving MCP to one agent.
std::vector<std::string> mcp_server_args(std::string_view agent, std::string_view name,
                                         const pv::EnvLookup& env);

// A double-quoted value for Codex's options: backslashes doubled, double
// quotes escaped, the whole in double quotes.
std::string escape_quotes(std::string_view text);

// Each text quoted for a POSIX shell: it's -> 'it'\''s'.
std::vector<std::string> shell_quote_args(const std::vector<std::string>& texts);

// The entry writers: each sets one server under its root key.
using EntryWriter = void (*)(pv::json::Sorted& settings, const std::string& server,
                             const McpCommand& command);
void put_mcp_stdio_entry(pv::json::Sorted& settings, const std::string& server, const McpCommand& command);
void put_mcp_local_entry(pv::json::Sorted& settings, const std::string& server, const McpCommand& command);
void put_mcp_local_tools_entry(pv::json::Sorted& settings, const std::string& server,
                               const McpCommand& command);
void put_mcp_command_entry(pv::json::Sorted& settings, const std::string& server, const McpCommand& command);

// The system settings of Gemini CLI or Qwen Code with the generated file's
// servers put in (the generated ones win); every other key kept.
pv::Result<std::string> merge_system_settings(const std::optional<std::string>& system,
                                              std::string_view generated);

}  // namespace bus
