// The engine's side of the maker's bus program `vesmark-bus`: finding it or
// installing the copy shipped beside the engine, running its one-shot
// commands under a deadline, and stopping its daemon. Keeping the daemon
// running is daemon.h.
//
// The program is the one PYRVANE_BUS_BIN names, else the installed copy
// "bin/vesmark-bus-<7>" of the support folder (<7>: the built-in manifest's
// commit, manifest.h), which program_path installs from "vesmark-bus" beside
// the engine when it is missing. Installed copies of earlier commits stay.
//
// Threads: any. Installing holds one process-wide lock for the whole copy.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/folders.h"
#include "common/result.h"
#include "run/run_helper.h"

namespace bus {

// The product's scope on the bus.
inline constexpr std::string_view kScope = "pyrvane";

// Without PYRVANE_BUS_BIN, an installed copy or one beside the engine.
inline constexpr std::string_view kNoBusText =
    "Vesmark Bus is Vesmark's own program and isn't shipped for Linux; set PYRVANE_BUS_BIN to a vesmark-bus program";
inline constexpr std::string_view kNotDownloadedText = "Vesmark Bus isn't downloaded yet";

// The bus program to run without installing anything: PYRVANE_BUS_BIN when
// it names an existing file (not a folder), else the installed copy when it
// exists, else none.
std::optional<std::filesystem::path> program_override();
std::optional<std::filesystem::path> program_override(const pv::EnvLookup& env);

// Where program_path looks; tests give their own.
struct ProgramPlaces {
    pv::EnvLookup env;                            // PYRVANE_BUS_BIN and the user's folders
    std::optional<std::filesystem::path> engine;  // the running engine program; none when unknown
};

// The running engine program and the process environment.
ProgramPlaces standard_places();

// The bus program, installed first when neither PYRVANE_BUS_BIN nor an
// installed copy exists: the shipped copy is copied to "<target>.new" and
// renamed over the target. Errors: kNoBusText without a shipped copy (or
// without the engine's own path), "no install path", "no folder", and the
// file system's errors.
pv::Result<std::filesystem::path> program_path();
pv::Result<std::filesystem::path> program_path(const ProgramPlaces& places);

// VESMARK_BUS_RUNTIME_DIR when set and not empty, else bus/run in the support
// folder. Creates nothing.
std::filesystem::path runtime_dir();
std::filesystem::path runtime_dir(const pv::EnvLookup& env);

// A helper command for the program with VESMARK_BUS_RUNTIME_DIR set.
run::Command program_command(const std::filesystem::path& program);

// Runs the bus program of program_override with `args` through the helper
// runner. kNotDownloadedText without a program; otherwise the runner's
// result or error.
pv::Result<run::HelperOutput> run_program(const std::vector<std::string>& args,
                                          std::chrono::nanoseconds limit);

// Runs `stop` (5 s) when there is a program; ignores every failure.
void stop_daemon();

}  // namespace bus
