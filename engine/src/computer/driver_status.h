// What a launch asks of the computer-use driver. This engine does not start
// the driver yet, so it never serves, names no MCP command and gives no
// guidance paragraph for the first message.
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

// True when this engine started the driver and it still answers.
bool driver_serving();

// The driver's MCP command; none when the driver is not installed.
std::optional<DriverCommand> driver_mcp_command();

// The first message's paragraph about using the computer's apps through the
// driver; none when the driver is not installed.
std::optional<std::string> tool_guidance(bool tools_written);

}  // namespace computer
