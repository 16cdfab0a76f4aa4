/*
 * Builds one scan's process table. It lists every process cheaply and checks each parent. It reads
 * the command line and executable again only for pids whose start or command name differ from the
 * cache, and it drops cache entries of vanished pids. It then merges the rows and cached details
 * into entries, and ancestor_chain walks the finished table upward.
 */
#include "procs/process_tree.h"

#include <unordered_set>

#include "common/utf8.h"
#include "procs/program_stem.h"

namespace procs {

namespace {

constexpr std::size_t kMaxChain = 65;       // ancestors
constexpr std::uint32_t kInitPid = 1;       // adopts orphans, so it tells no parent apart
constexpr std::uint32_t kLowestWalked = 2;  // ancestor_chain stops below this pid

}  // namespace

void set_valid_parents(std::vector<platform::ProcRow>& rows) {
    std::unordered_map<std::uint32_t, std::uint64_t> starts;
    starts.reserve(rows.size());
    for (const platform::ProcRow& row : rows) starts.emplace(row.pid, row.start);
    for (platform::ProcRow& row : rows) {
        auto it = starts.find(row.parent);
        // A parent that started after the child is a reused pid: a child started at 100 with a
        // parent started at 120 gets 0. A start of 0 on either side is unknown and does not count
        // against the parent.
        bool valid = row.parent != kInitPid && it != starts.end() &&
                     (row.start == 0 || it->second == 0 || it->second <= row.start);
        if (!valid) row.parent = 0;
    }
}

ProcTable process_tree(SystemInfo& system, DetailCache& cache) {
    std::vector<platform::ProcRow> rows = system.reader()->list();
    set_valid_parents(rows);

    std::vector<std::uint32_t> stale;
    for (const platform::ProcRow& row : rows) {
        auto it = cache.details.find(row.pid);
        // A different start or command name means the cached details may belong to another
        // process, so they are taken again.
        if (it == cache.details.end() || it->second.seen_start != row.start ||
            it->second.seen_exe != row.comm)
            stale.push_back(row.pid);
    }

    if (!stale.empty()) {
        std::unordered_map<std::uint32_t, const platform::ProcRow*> by_pid;
        by_pid.reserve(rows.size());
        for (const platform::ProcRow& row : rows) by_pid.emplace(row.pid, &row);

        system.refresh(stale, Facts{.cmd = Read::every_time, .exe = Read::every_time}, true);
        for (std::uint32_t pid : stale) {
            const platform::ProcRow& row = *by_pid.at(pid);
            ProcDetails details;
            details.seen_exe = row.comm;
            details.seen_start = row.start;
            // When the handle knows nothing of the pid, empty details are still stored, so it is
            // not read again until its start or name changes.
            if (const KnownProcess* known = system.lookup(pid)) {
                details.name = known->name;
                details.cmd = known->cmd;
                details.exe = known->exe;
            }
            cache.details.insert_or_assign(pid, std::move(details));
        }
    }

    std::unordered_set<std::uint32_t> listed;
    listed.reserve(rows.size());
    for (const platform::ProcRow& row : rows) listed.insert(row.pid);
    std::erase_if(cache.details, [&](const auto& item) { return !listed.contains(item.first); });

    // This runs after the details are read; with 400, the 400th, 800th and later calls replace the
    // handle for the next table.
    if (++cache.calls % kFreshHandleEvery == 0) system = SystemInfo(system.reader());

    ProcTable table;
    table.reserve(rows.size());
    for (platform::ProcRow& row : rows) {
        ProcEntry entry;
        entry.pid = row.pid;
        entry.parent = row.parent;
        entry.start = row.start;
        entry.tty = std::move(row.tty);
        entry.pgrp = row.pgrp;
        entry.fg_pgrp = row.fg_pgrp;
        auto it = cache.details.find(row.pid);
        if (it != cache.details.end()) {
            entry.name = it->second.name;
            entry.cmd = it->second.cmd;
            entry.exe = it->second.exe;
        }
        // Entries without details fall back to the command name, as a stem for the name and as a
        // path for the executable.
        if (entry.name.empty()) entry.name = pv::utf8_lossy(program_stem(row.comm));
        if (!entry.exe) entry.exe = std::filesystem::path(row.comm);
        table.insert_or_assign(row.pid, std::move(entry));
    }
    return table;
}

std::vector<const ProcEntry*> ancestor_chain(const ProcTable& table, std::uint32_t pid) {
    std::vector<const ProcEntry*> chain;
    auto self = table.find(pid);
    if (self == table.end() || !self->second.parent || *self->second.parent < kLowestWalked) return chain;
    std::uint32_t p = *self->second.parent;
    for (;;) {
        auto it = table.find(p);
        if (it == table.end()) break;
        chain.push_back(&it->second);
        if (!it->second.parent) break;
        p = *it->second.parent;
        // Stops at pid 0 or 1 and after 65 ancestors, which also ends a walk caught in a parent
        // cycle.
        if (p < kLowestWalked || chain.size() >= kMaxChain) break;
    }
    return chain;
}

}  // namespace procs
