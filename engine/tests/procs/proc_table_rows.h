// Hand-made process tables for the tests of agent records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "procs/process_tree.h"

namespace testing_support {

// A process: pid, parent, start, name, command line and terminal.
inline procs::ProcEntry proc(std::uint32_t pid, std::uint32_t parent, std::string name,
                             std::vector<std::string> cmd = {}, std::optional<std::string> tty = std::nullopt,
                             std::uint64_t start = 1000) {
    procs::ProcEntry e;
    e.pid = pid;
    e.parent = parent;
    e.start = start;
    e.name = std::move(name);
    e.cmd = cmd.empty() ? std::vector<std::string>{e.name} : std::move(cmd);
    e.tty = std::move(tty);
    e.pgrp = pid;
    return e;
}

inline procs::ProcTable table_of(std::vector<procs::ProcEntry> entries) {
    procs::ProcTable t;
    for (auto& e : entries) t.emplace(e.pid, std::move(e));
    return t;
}

}  // namespace testing_support
