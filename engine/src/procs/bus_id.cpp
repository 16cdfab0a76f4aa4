/*
 * Looks for the agent's bus id in command lines near the agent in the process table. First it
 * checks the agent's children and grandchildren, each generation sorted by pid, for "--agent".
 * Then it checks the first three entries of ancestor_chain for "--id". bus_id_of decides per
 * command line whether the program is the bus and whether the flag's value carries the id prefix.
 */
#include "procs/bus_id.h"

#include <algorithm>
#include <unordered_set>

#include "procs/program_stem.h"

namespace procs {

namespace {

constexpr std::string_view kBusProgram = "vesmark-bus";
constexpr std::string_view kIdPrefix = "pyrvane-";
constexpr std::size_t kAncestorsLooked = 3;

// The processes whose parent is in `parents`, in pid order.
std::vector<const ProcEntry*> children_of(const ProcTable& table,
                                          const std::unordered_set<std::uint32_t>& parents) {
    std::vector<const ProcEntry*> out;
    for (const auto& [pid, e] : table)
        if (e.parent && *e.parent != 0 && parents.contains(*e.parent)) out.push_back(&e);
    std::sort(out.begin(), out.end(), [](const ProcEntry* a, const ProcEntry* b) { return a->pid < b->pid; });
    return out;
}

}  // namespace

std::optional<std::string> bus_id_of(const std::vector<std::string>& cmd, std::string_view flag) {
    // A lone program with no arguments cannot carry a flag and its value.
    if (cmd.size() < 2) return std::nullopt;
    const std::string_view stem = program_stem(cmd.front());
    if (!stem.starts_with(kBusProgram)) return std::nullopt;
    for (std::size_t i = 0; i + 1 < cmd.size(); ++i) {
        if (cmd[i] != flag) continue;
        const std::string& id = cmd[i + 1];
        // Only the first occurrence of the flag decides. A value that is exactly "pyrvane-" is
        // rejected, and later occurrences are not tried.
        if (id.size() > kIdPrefix.size() && id.starts_with(kIdPrefix)) return id;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> bus_id(const ProcTable& table, std::uint32_t pid) {
    const std::vector<const ProcEntry*> children = children_of(table, {pid});
    std::unordered_set<std::uint32_t> child_pids;
    for (const ProcEntry* c : children) child_pids.insert(c->pid);
    std::vector<const ProcEntry*> descendants = children;
    // Grandchildren are looked up from the set of child pids and come after all children.
    for (const ProcEntry* g : children_of(table, child_pids)) descendants.push_back(g);
    for (const ProcEntry* d : descendants)
        if (auto id = bus_id_of(d->cmd, "--agent")) return id;

    const std::vector<const ProcEntry*> chain = ancestor_chain(table, pid);
    for (std::size_t i = 0; i < chain.size() && i < kAncestorsLooked; ++i)
        if (auto id = bus_id_of(chain[i]->cmd, "--id")) return id;
    return std::nullopt;
}

}  // namespace procs
