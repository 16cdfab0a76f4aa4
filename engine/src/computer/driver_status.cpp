/*
 * Answers a launch's questions about the driver from the driver slot and the installed program.
 * Serving needs both a running child in the slot and a successful status check of the program. The
 * MCP command and the shell form of the guidance are built from the program path and the socket
 * path, and both give none when no program is found.
 */
#include "computer/driver_status.h"

#include <filesystem>

#include "computer/driver_endpoint.h"
#include "computer/driver_install.h"
#include "computer/driver_lifetime.h"

namespace computer {

namespace {

constexpr const char* kOpening =
    "You can also use the apps on this computer through Cua Driver, in the background, without taking over "
    "the mouse. ";
constexpr const char* kHasTools = "You have the cua-driver tools for this.";
constexpr const char* kClosing =
    " Prefer files, the terminal and APIs when they can do the job; use the apps when the task needs them (a "
    "website in the user's browser, a form, a desktop app). After each action, look at the window again to "
    "check "
    "what happened.";

// The shell form: the program and the socket, each in double quotes.
std::string shell_form(const std::filesystem::path& program) {
    return "\"" + program.string() + "\" call --socket \"" + driver_socket_path().string() + "\"";
}

}  // namespace

bool driver_serving() {
    // The slot is checked first, so no status command runs when this engine started no driver.
    if (!slot_driver_running()) return false;
    std::optional<std::filesystem::path> program = driver_program();
    return program && driver_status(*program);
}

std::optional<DriverCommand> driver_mcp_command() {
    std::optional<std::filesystem::path> program = driver_program();
    if (!program) return std::nullopt;
    return DriverCommand{program->string(), {"mcp", "--socket", driver_socket_path().string()}};
}

std::optional<std::string> tool_guidance(bool tools_written) {
    // With the tools written the program path is not needed, so this branch always returns a
    // paragraph.
    if (tools_written) return std::string(kOpening) + kHasTools + kClosing;
    std::optional<std::filesystem::path> program = driver_program();
    if (!program) return std::nullopt;
    // The result is the quoted program, then "call --socket" and the quoted socket path; it is
    // reused three times below.
    const std::string c = shell_form(*program);
    const std::string middle = "Run its tools from the shell: `" + c + " <tool> '<json>'` (for example `" +
                               c + " list_apps`; `" + c +
                               " get_window_state '{\"pid\":123,\"window_id\":456}' --screenshot-out-file "
                               "/tmp/w.png` saves a screenshot).";
    return std::string(kOpening) + middle + kClosing;
}

}  // namespace computer
