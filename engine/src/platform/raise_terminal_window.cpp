/*
 * Raises a process's terminal window by passing raise_window_of_pids the process id followed by
 * its ancestors, nearest first. The short form uses a ProcfsReader and an empty display.
 */
#include "platform/raise_terminal_window.h"

#include <vector>

#include "platform/ancestors.h"
#include "platform/x11_window.h"

namespace platform {

pv::Status raise_terminal_window(std::uint32_t pid) {
    ProcfsReader reader;
    return raise_terminal_window(pid, std::string(), reader);
}

pv::Status raise_terminal_window(std::uint32_t pid, const std::string& display, ProcReader& reader) {
    // The process itself first (a terminal program), then its ancestors,
    // nearest first.
    std::vector<std::uint32_t> pids = {pid};
    for (std::uint32_t ancestor : ancestor_pids(reader, pid)) pids.push_back(ancestor);

    auto raised = raise_window_of_pids(display, pids);
    // An empty result and a false one give this same error.
    if (!raised || !*raised) return pv::Error("couldn't find the terminal's window");
    return pv::ok();
}

}  // namespace platform
