// What a launch asks of the computer-use driver: whether this engine's driver
// serves, the command that speaks MCP with it (written into the agents' MCP
// settings), and the first message's paragraph about using the apps through
// it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace computer {

// A program and its arguments that speak MCP for the running driver.
struct DriverCommand {
    std::string program;            // the driver program
    std::vector<std::string> args;  // its MCP arguments
};

// True when this engine started the driver, its process has not ended (or
// cannot be asked), the program is known and "status" succeeds. The slot
// mutex is not held while "status" runs.
bool driver_serving();

// The program with "mcp", "--socket" and the socket path; none when no
// program is installed (or named by PYRVANE_CUA_BIN).
std::optional<DriverCommand> driver_mcp_command();

// The first message's paragraph about using the computer's apps through the
// driver. With the driver's tools written into the agent's MCP settings it
// names them; otherwise it gives the shell form of the installed program, and
// none when there is no program.
std::optional<std::string> tool_guidance(bool tools_written);

}  // namespace computer
