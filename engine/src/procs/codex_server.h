// The Codex desktop app's server processes, whose open rollouts are sessions
// that the app runs.
#pragma once

#include "procs/process_tree.h"

namespace procs {

// Whether `entry` is a Codex process (the program stem of its first
// argument is "codex", or that of its second when it has two or more, or its
// name is "codex" with a command line) with an argument, the program
// included, that is exactly "app-server". Byte for byte: "Codex" is not
// "codex".
bool is_codex_app_server(const ProcEntry& entry);

}  // namespace procs
