// Installing the maker's harness into a base folder: a private Node.js
// (node_runtime.h), then npm installs the manifest's package into a staging
// folder <base>/harness/.install-<32 hex digits>, packages for other computers
// are pruned, the launcher must answer --version, and the staging folder is
// renamed to <base>/harness/<manifest version>, after which every other entry
// of <base>/harness (older versions, staging folders of interrupted installs)
// is removed. npm runs without scripts, audit, funding messages or update
// checks, with its cache inside the staging folder.
//
// Threads: any; install() takes no lock and keeps no state (ensure.h does).
#pragma once

#include <chrono>
#include <filesystem>

#include "common/result.h"
#include "harness/program_paths.h"

namespace harness {

constexpr std::chrono::seconds kNpmLimit{300};             // npm install
constexpr std::chrono::seconds kLauncherVersionLimit{30};  // the launcher's --version
constexpr std::size_t kNpmErrorChars = 200;                // npm's first error line, clipped

// The harness installed under `base`, installing it first when needed.
// Errors: "this build has no Vesmark Harness to install"; those of
// provide_node; the file system's; "installing Vesmark Harness" with the
// runner's text as cause when npm cannot start or runs too long; "npm couldn't
// install Vesmark Harness: " and npm's first non-blank standard-error line
// (trimmed, at most 200 characters); "Vesmark Harness installed without its
// `vesmark` program"; the runner's text for the launcher; "the installed
// Vesmark Harness doesn't run"; "Vesmark Harness didn't install completely".
pv::Result<HarnessProgram> install(const std::filesystem::path& base);

}  // namespace harness
