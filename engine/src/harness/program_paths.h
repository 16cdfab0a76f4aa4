// Where the maker's harness is and which Node.js runs it. An override comes
// first: PYRVANE_HARNESS_BIN naming an existing file is the harness program
// (with PYRVANE_HARNESS_NODE_BIN, else the program's folder, as its Node.js);
// otherwise the copy that the harness install put under the support folder:
//
//   <base>/harness/<manifest version>/               the installed harness (an npm prefix)
//       node_modules/.bin/vesmark                    its program, the launcher
//       node-bin                                     the Node.js folder's full path, as text
//   <Node.js folder>/bin/node                        the Node.js program
//   <Node.js folder>/lib/node_modules/npm/bin/npm-cli.js   npm's entry script
//
// Threads: any; nothing is kept between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/folders.h"

namespace harness {

// A usable harness.
struct HarnessProgram {
    std::filesystem::path launcher;  // the harness program, run directly
    std::filesystem::path node;      // the Node.js folder (or, for an override, what it names)
    std::string version;             // the manifest version, or "dev" for an override
    std::filesystem::path folder;    // the install folder (an override's: the program's folder)

    // The folder that holds the `node` program, which goes first on the
    // harness's PATH: <node>/bin when it holds `node`, the folder of a `node`
    // that names a file, else `node` itself.
    std::filesystem::path node_bin() const;
};

// The launcher inside an install folder: <folder>/node_modules/.bin/vesmark.
std::filesystem::path launcher_path(const std::filesystem::path& folder);

// npm's entry script inside a Node.js folder.
std::filesystem::path npm_cli_path(const std::filesystem::path& node);

// The Node.js program inside a Node.js folder: <node>/bin/node.
std::filesystem::path node_program(const std::filesystem::path& node);

// The harness installed under `base` for the manifest of this build: none
// without a manifest, when <base>/harness/<version>/node-bin cannot be read
// as UTF-8 text, or when the launcher or the Node.js program it names (its
// text with white space trimmed) is not an existing file.
std::optional<HarnessProgram> installed_under(const std::filesystem::path& base);
std::optional<HarnessProgram> installed_under(const std::filesystem::path& base, const pv::EnvLookup& env);

// The override, else the copy installed under the support folder, else none.
std::optional<HarnessProgram> program_paths();
std::optional<HarnessProgram> program_paths(const pv::EnvLookup& env);

}  // namespace harness
