// The engine's side of the maker's bus program `vesmark-bus`: finding it,
// running its one-shot commands under a deadline, and making sure its daemon
// answers with the product's scope `pyrvane`.
//
// This build ships no bus program and has no install manifest: the program is
// the one PYRVANE_BUS_BIN names, or a copy shipped beside the engine. When
// neither exists every caller gets the sentence that says so, and a launch
// goes on without the bus. Starting a daemon that does not answer is not
// built yet: such a pass fails with "starting Vesmark Bus".
//
// Threads: any. The confirmation time has its own lock, held only to read or
// store it.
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
// A daemon confirmed this recently is not asked again.
inline constexpr std::chrono::seconds kConfirmedFor{60};

// PYRVANE_BUS_BIN when it names an existing file (not a folder); none
// otherwise (no copy is ever installed by this build).
std::optional<std::filesystem::path> program_override();
std::optional<std::filesystem::path> program_override(const pv::EnvLookup& env);

// The bus program, or why there is none: "this copy of Pyrvane has no
// Vesmark Bus; rebuild it with scripts/build-bus-linux.sh" without a shipped
// copy; "no install path" with one (this build has no manifest to name the
// installed copy).
pv::Result<std::filesystem::path> program_path();

// VESMARK_BUS_RUNTIME_DIR when set and not empty, else bus/run in the support
// folder. Creates nothing.
std::filesystem::path runtime_dir();
std::filesystem::path runtime_dir(const pv::EnvLookup& env);

// Runs the bus program with `args` and VESMARK_BUS_RUNTIME_DIR through the
// helper runner. "Vesmark Bus isn't downloaded yet" without a program.
pv::Result<run::HelperOutput> run_program(const std::vector<std::string>& args,
                                          std::chrono::nanoseconds limit);

// Makes sure the daemon answers and the scope exists; remembers a success
// for kConfirmedFor.
pv::Status ensure_daemon();

}  // namespace bus
