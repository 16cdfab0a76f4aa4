/*
 * Walks one process's parent links upward through a fresh process listing. The listing's parents
 * are validated first, then turned into a pid-to-parent map that the walk follows. The walk stops
 * at system pids, at eight entries or at a repeat.
 */
#include "procs/ancestors.h"

#include <algorithm>
#include <unordered_map>

#include "procs/process_tree.h"

namespace procs {

namespace {

constexpr std::size_t kMaxAncestors = 8;
constexpr std::uint32_t kHighestSystemPid = 4;  // the walk stops at this pid or below

}  // namespace

std::vector<std::uint32_t> ancestor_pids(std::uint32_t pid) {
    ProcfsReader reader;
    return ancestor_pids(reader, pid);
}

std::vector<std::uint32_t> ancestor_pids(ProcReader& reader, std::uint32_t pid) {
    std::vector<ProcRow> rows = reader.list();
    // The parents are validated before the map is built, so the walk follows only the parents this
    // step keeps.
    set_valid_parents(rows);
    std::unordered_map<std::uint32_t, std::uint32_t> parent_of;
    parent_of.reserve(rows.size());
    for (const ProcRow& row : rows) parent_of.emplace(row.pid, row.parent);

    std::vector<std::uint32_t> out;
    auto it = parent_of.find(pid);
    if (it == parent_of.end()) return out;
    std::uint32_t p = it->second;
    // The repeat check stops a parent cycle from filling the list. The cap keeps the walk short
    // even on deep trees.
    while (p > kHighestSystemPid && out.size() < kMaxAncestors &&
           std::find(out.begin(), out.end(), p) == out.end()) {
        out.push_back(p);
        it = parent_of.find(p);
        // A parent that is missing from the listing is still recorded, but the walk ends there.
        if (it == parent_of.end()) break;
        p = it->second;
    }
    return out;
}

}  // namespace procs
