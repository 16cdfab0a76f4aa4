// Where the maker's harness program and its Node.js are. Only the override
// variables are read for now: PYRVANE_HARNESS_BIN (used when it names an
// existing file) and PYRVANE_HARNESS_NODE_BIN; a copy installed in the
// support folder is not looked for yet.
#pragma once

#include <filesystem>
#include <optional>

#include "common/folders.h"

namespace harness {

// The harness program and the Node.js it runs on.
struct ProgramPaths {
    std::filesystem::path program;              // the harness program
    std::optional<std::filesystem::path> node;  // its Node.js program, when named
};

// The harness's paths, or none when no harness is found.
std::optional<ProgramPaths> program_paths();
std::optional<ProgramPaths> program_paths(const pv::EnvLookup& env);

}  // namespace harness
