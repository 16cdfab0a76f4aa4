#include "computer/driver_status.h"

namespace computer {

bool driver_serving() { return false; }

std::optional<DriverCommand> driver_mcp_command() { return std::nullopt; }

std::optional<std::string> tool_guidance(bool) { return std::nullopt; }

}  // namespace computer
