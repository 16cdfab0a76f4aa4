// The agent's id on the maker's bus, from a bus program running next to it:
// a child or grandchild started with "--agent pyrvane-...", or else one of
// its three nearest ancestors started with "--id pyrvane-...".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procs/process_tree.h"

namespace procs {

// The bus id that one process's command line gives: its program's stem
// starts with "vesmark-bus", it has two arguments or more, and the first
// `flag` that has an argument after it is followed by a text that starts with
// "pyrvane-" and goes on after it. Nothing otherwise.
std::optional<std::string> bus_id_of(const std::vector<std::string>& cmd, std::string_view flag);

// The bus id of agent process `pid`: from its children, then its
// grandchildren (each generation in pid order) with "--agent"; else from its
// parent, grandparent and great-grandparent, nearest first, with "--id".
std::optional<std::string> bus_id(const ProcTable& table, std::uint32_t pid);

}  // namespace procs
