// The one release of the computer-use driver (Cua Driver) this engine uses:
// its version and, for each system, the archive to download and the SHA-256
// digest the archive must have. The manifest is JSON built into the engine,
// read each time it is needed; the test setting PYRVANE_CUA_MANIFEST names a
// file that holds a manifest of the same form in its place.
//
// Threads: any; nothing is kept between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/folders.h"

namespace computer {

// The manifest's target key of the system this engine was built for:
// "linux-x86_64" or "linux-aarch64".
std::string_view manifest_target();

// The built-in manifest text (CR LF line ends).
std::string_view builtin_manifest();

// What the manifest says for one system.
struct DriverManifest {
    std::string version;  // "0.36.0"; always one plain folder name
    std::string url;      // where the archive lies; its last segment names the archive
    std::string sha256;   // the digest the archive must have, 64 lowercase hex digits

    // The entry of `target` in `text`; none when the text is no JSON object,
    // the version or the target is missing, or the version, url or digest is
    // not a text. A version that is no plain folder name ("", ".", "..", one
    // holding "/" or a NUL) counts as missing.
    static std::optional<DriverManifest> parse(std::string_view text, std::string_view target);
    // The entry of this system in the manifest in force (below).
    static std::optional<DriverManifest> parse();
    static std::optional<DriverManifest> parse(const pv::EnvLookup& env);
};

// The manifest in force: the file PYRVANE_CUA_MANIFEST names when it is set
// (none when that file cannot be read), else the built-in one.
std::optional<std::string> manifest_text(const pv::EnvLookup& env);

// The archive's file name: the url's last "/"-separated segment, without a
// query or fragment; none when that is empty, "." or "..".
std::optional<std::string> archive_file_name(std::string_view url);

}  // namespace computer
