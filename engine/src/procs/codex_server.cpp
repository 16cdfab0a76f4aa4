/*
 * Recognises the Codex app's server process from its process-table entry alone, by program stem
 * and an exact "app-server" argument.
 */
#include "procs/codex_server.h"

#include <algorithm>
#include <string_view>

#include "procs/program_stem.h"

namespace procs {

namespace {

constexpr std::string_view kCodex = "codex";
constexpr std::string_view kAppServer = "app-server";

}  // namespace

bool is_codex_app_server(const ProcEntry& entry) {
    const std::vector<std::string>& cmd = entry.cmd;
    // The second-argument case matches a command line whose first argument is some other program
    // running codex.
    const bool codex = (!cmd.empty() && program_stem(cmd[0]) == kCodex) ||
                       (cmd.size() >= 2 && program_stem(cmd[1]) == kCodex) ||
                       (entry.name == kCodex && !cmd.empty());
    return codex && std::find(cmd.begin(), cmd.end(), kAppServer) != cmd.end();
}

}  // namespace procs
