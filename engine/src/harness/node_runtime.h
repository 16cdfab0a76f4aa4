// The private Node.js that runs and installs the maker's harness: kept in
// <base>/runtime/node-v<version>-<platform key>, downloaded from the mirror of
// the official distribution when missing (node_download.h), checked against
// the manifest's SHA-256 digest before anything is written, unpacked with tar
// through the helper runner, and proven to run before it is used.
//
//   <base>/runtime/node-v24.21.0-linux-x64/    the Node.js in use
//   <base>/runtime/.node-<32 hex digits>/      one download's temporary folder
//
// Threads: any; under the harness install lock when the install comes through
// ensure_installed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "harness/manifest.h"
#include "harness/node_version.h"

namespace harness {

constexpr std::chrono::seconds kNodeVersionLimit{10};  // node --version
constexpr std::chrono::seconds kUnpackLimit{120};      // tar

// The folder when it holds npm's entry script and a `bin/node` that answers
// --version (within 10 s, exit 0) with a version of at least `minimum`; else
// none. Never fails.
std::optional<std::filesystem::path> usable_node(const std::filesystem::path& folder,
                                                 const NodeVersion& minimum);

// Writes the archive into `temp` ("node.tar.xz" for "linux", "node.tar.gz" for
// "darwin", else "node.zip"), unpacks it there with tar (120 s), and moves its
// top folder `top` to `target` (removing what was there). Errors: the file
// system's, the runner's unchanged, "couldn't unpack Node.js" when tar exits
// non-zero.
pv::Status unpack_node(const std::filesystem::path& temp, std::string_view os_word, std::string_view bytes,
                       const std::filesystem::path& target, std::string_view top);

// The Node.js folder for the harness install under `base`: the one in place
// when usable_node accepts it, else a fresh download. Errors: those of the
// download ("downloading Node.js" ...), "the Node.js download didn't match its
// checksum, so it wasn't used", the file system's, those of unpack_node, and
// "the downloaded Node.js doesn't run on this computer".
pv::Result<std::filesystem::path> provide_node(const std::filesystem::path& base, const HarnessManifest& m);

}  // namespace harness
