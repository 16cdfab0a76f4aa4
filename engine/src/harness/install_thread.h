// The harness a launch of the maker's agent runs: the one already found, or
// the outcome of installing it. This build carries no harness manifest, so
// there is nothing to download: without a harness found the answer is "this
// build has no Vesmark Harness to install" at once.
//
// Threads: any.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace harness {

// A usable harness.
struct HarnessProgram {
    std::filesystem::path launcher;             // the harness program
    std::optional<std::filesystem::path> node;  // the folder of its private Node.js, when known
};

// The harness found (program_paths), else the install's outcome, waiting at
// most until `deadline`.
pv::Result<HarnessProgram> start_install_thread(std::chrono::steady_clock::time_point deadline);

}  // namespace harness
