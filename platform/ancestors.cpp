#include "platform/ancestors.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::size_t kMaxAncestors = 8;
constexpr std::uint32_t kHighestSystemPid = 4;  // the walk stops at this pid or below (init included)

// Whether `parent` can be the parent of `child`: a process that started later
// only took over a number that the real parent left behind. A start of 0 is
// unknown and never refutes.
bool plausible_parent(const ProcRow& parent, const ProcRow& child) {
    return child.start == 0 || parent.start == 0 || parent.start <= child.start;
}

}  // namespace

std::vector<std::uint32_t> ancestor_pids(std::uint32_t pid) {
    ProcfsReader reader;
    return ancestor_pids(reader, pid);
}

// Walks up one process at a time: a handful of stat reads instead of a
// listing of every process, which is what the short-lived `hook` process
// would otherwise spend most of its time on. The parents it accepts are those
// of set_valid_parents.
std::vector<std::uint32_t> ancestor_pids(ProcReader& reader, std::uint32_t pid) {
    std::vector<std::uint32_t> out;
    std::optional<ProcRow> child = reader.row(pid);
    while (child && out.size() < kMaxAncestors) {
        const std::uint32_t p = child->parent;
        if (p <= kHighestSystemPid || std::find(out.begin(), out.end(), p) != out.end()) break;
        std::optional<ProcRow> parent = reader.row(p);
        if (!parent || !plausible_parent(*parent, *child)) break;
        out.push_back(p);
        child = std::move(parent);
    }
    return out;
}

}  // namespace platform
