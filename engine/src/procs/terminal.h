// Which application shows an agent's terminal: a terminal emulator or an
// editor with a built-in terminal among the agent's ancestors, or else the
// application above its console host, or the console itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/route.h"
#include "procs/process_tree.h"

namespace procs {

// The display name of a known terminal or editor, from a program name or path
// (its program stem, ASCII letters lowered, matched exactly); none otherwise.
std::optional<std::string_view> terminal_display_name(std::string_view program);

// The first known terminal of `chain` (nearest ancestor first), moved outward
// over the entries of exactly the same name, so an application of several
// processes gives its outermost one. None when the chain holds no known name.
std::optional<model::HostApp> terminal_from_chain(std::vector<const ProcEntry*> chain);

// The application that shows process `pid`: a known terminal among its
// ancestors; else, for a process on a console ("con:" and the host's pid),
// a known terminal at or above the console host, or the console itself
// ("Console"). None when the pid is not in the table or nothing fits.
std::optional<model::HostApp> terminal_name(const ProcTable& table, std::uint32_t pid);

}  // namespace procs
