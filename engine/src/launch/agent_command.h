// Turns a request to start one agent kind into a program and argument list:
// finds the agent's program, starts Node.js scripts through the node program
// directly, and adds the kind's options for headless and unattended runs, the
// model, the attached images and the first message. The environment and the
// working folder are the launch's business, not the builder's.
//
// Threads: any thread may build commands at once; the --no-daemon probe runs
// at most once per found program per process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/enums.h"

namespace launch {

// What the builder reads of an agent's MCP settings.
struct CommandSettings {
    std::vector<std::string> extra_args;      // put first on the agent's argument list
    std::vector<std::string> command_prefix;  // when not empty: a program and arguments that wrap the command
};

// A program and its arguments, ready to start.
struct AgentCommand {
    std::filesystem::path program;  // the file to start
    std::vector<std::string> args;  // the arguments after the program, in order
};

// What to start.
struct CommandRequest {
    model::AgentKind kind = model::AgentKind::Claude;  // the agent kind
    std::optional<std::string> message;                // the task's complete first message
    std::vector<std::filesystem::path> paths;          // screenshot first, then the images, in order
    std::optional<std::string> model;                  // a checked model id
    std::optional<CommandSettings> settings;           // the agent's MCP settings
    std::optional<std::filesystem::path> program;      // used in place of the program search
    std::optional<std::filesystem::path> node_folder;  // a folder with a private node program
    bool ask_first = false;                            // the agent asks before acting: no unattended flags
    bool headless = false;                             // nobody at the terminal (routine runs)
};

// The command for `request`, or one of the user's sentences: the program is
// not found, cannot be started, or needs Node.js that is missing.
pv::Result<AgentCommand> agent_command(const CommandRequest& request);

// The relative script path that an npm-style .cmd or .bat launcher starts
// (the last quoted "%~dp0\..." or else "%dp0%\..." path ending in .js, .mjs or
// .cjs); none when it names no script.
std::optional<std::string> resolve_cmd_shim(std::string_view text);

// Whether some line of a help text has --no-daemon as its first token.
bool has_no_daemon_flag(std::string_view help);

// Whether the first version number in `text` is 0.160.0 or later (any major
// version above 0 included).
bool version_has_no_daemon(std::string_view text);

// Whether `program`, started with `leading` first, accepts --no-daemon: its
// --help output decides when it looks like help, else its --version output.
// Never fails; a program that cannot run answers no.
bool probe_cli(const std::filesystem::path& program, const std::vector<std::string>& leading);

// Starts the Codex probe on a detached thread, at most once per process.
void spawn_prewarm_once();

}  // namespace launch
