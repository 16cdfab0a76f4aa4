// A process reader for tests: a table of made-up processes that counts every
// read of the expensive facts, so a test can see what a caller read again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/proc_reader.h"

namespace testing_support {

struct FakeProc {
    platform::ProcRow row;                        // what list() and row() give
    std::optional<std::vector<std::string>> cmd;  // none: unreadable
    std::optional<std::filesystem::path> exe;     // none: unreadable
    std::optional<std::filesystem::path> cwd;     // none: unreadable
    std::optional<std::vector<std::string>> env;  // none: unreadable
    bool vanishes_after_listing = false;          // listed, but every later read fails
};

// Reads per pid of each fact.
struct ReadCounts {
    int row = 0;
    int cmd = 0;
    int exe = 0;
    int cwd = 0;
    int env = 0;
};

class FakeProcReader final : public platform::ProcReader {
public:
    // Adds or replaces a process; list() gives processes in pid order.
    void put(FakeProc p) { procs_[p.row.pid] = std::move(p); }
    void remove(std::uint32_t pid) { procs_.erase(pid); }
    FakeProc& at(std::uint32_t pid) { return procs_.at(pid); }

    const ReadCounts& counts(std::uint32_t pid) { return counts_[pid]; }
    int lists() const { return lists_; }

    // A plain process: comm `comm`, cmd {comm, args...}, exe /usr/bin/<comm>.
    static FakeProc simple(std::uint32_t pid, std::uint32_t parent, std::string comm, std::uint64_t start,
                           std::vector<std::string> args = {}) {
        FakeProc p;
        p.row.pid = pid;
        p.row.parent = parent;
        p.row.comm = comm;
        p.row.start = start;
        p.row.pgrp = pid;
        std::vector<std::string> cmd = {comm};
        cmd.insert(cmd.end(), args.begin(), args.end());
        p.cmd = cmd;
        p.exe = "/usr/bin/" + comm;
        p.cwd = "/home/u";
        p.env = std::vector<std::string>{"HOME=/home/u"};
        return p;
    }

    std::vector<platform::ProcRow> list() override {
        ++lists_;
        std::vector<platform::ProcRow> rows;
        for (const auto& [pid, p] : procs_) rows.push_back(p.row);
        return rows;
    }
    std::optional<platform::ProcRow> row(std::uint32_t pid) override {
        ++counts_[pid].row;
        const FakeProc* p = find(pid);
        return p ? std::optional(p->row) : std::nullopt;
    }
    std::optional<std::vector<std::string>> cmdline(std::uint32_t pid) override {
        ++counts_[pid].cmd;
        const FakeProc* p = find(pid);
        return p ? p->cmd : std::nullopt;
    }
    std::optional<std::filesystem::path> exe(std::uint32_t pid) override {
        ++counts_[pid].exe;
        const FakeProc* p = find(pid);
        return p ? p->exe : std::nullopt;
    }
    std::optional<std::filesystem::path> cwd(std::uint32_t pid) override {
        ++counts_[pid].cwd;
        const FakeProc* p = find(pid);
        return p ? p->cwd : std::nullopt;
    }
    std::optional<std::vector<std::string>> environment(std::uint32_t pid) override {
        ++counts_[pid].env;
        const FakeProc* p = find(pid);
        return p ? p->env : std::nullopt;
    }

private:
    const FakeProc* find(std::uint32_t pid) const {
        auto it = procs_.find(pid);
        if (it == procs_.end() || it->second.vanishes_after_listing) return nullptr;
        return &it->second;
    }

    std::map<std::uint32_t, FakeProc> procs_;
    std::map<std::uint32_t, ReadCounts> counts_;
    int lists_ = 0;
};

}  // namespace testing_support
