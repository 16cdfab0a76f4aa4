// The harness manifest: which npm package and version of the maker's harness
// this engine installs, and which Node.js it installs it with (the version to
// download, the lowest one that counts as usable, and the archive address and
// SHA-256 digest for each platform). The engine keeps it as a JSON text and
// reads it whenever it is needed; PYRVANE_HARNESS_MANIFEST may name a file in
// the same form that replaces it (a test setting: tests serve their own Node.js
// archive). A text that breaks any rule below means there is no harness to
// install.
//
// Threads: any; nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "harness/node_version.h"

namespace harness {

// npm's words for this computer, as package.json `os` and `cpu` lists name
// them; joined by "-" they are the manifest's platform key ("linux-x64").
inline constexpr std::string_view kOsWord = "linux";
#if defined(__aarch64__)
inline constexpr std::string_view kCpuWord = "arm64";
#else
inline constexpr std::string_view kCpuWord = "x64";
#endif

// What every archive address of the manifest begins with: the official
// Node.js distribution.
inline constexpr std::string_view kNodeDistPrefix = "https://nodejs.org/dist/";

struct HarnessManifest {
    std::string package;       // the npm package name
    std::string version;       // the package version; also the install folder's name
    std::string node_version;  // the Node.js version downloaded
    NodeVersion node_minimum;  // the lowest Node.js version used
    std::string node_url;      // this platform's Node.js archive, an official address
    std::string node_sha256;   // its digest, 64 hexadecimal digits
};

// "linux-x64" on this build.
std::string platform_key();

// Not empty, and only ASCII letters, digits, ".", "-" and "_".
bool is_version_text(std::string_view text);

// The manifest for `key` from a JSON text, or none when the text is not JSON;
// when `package`, `version`, node `version`, node `minimum` or the platform
// entry's `url` or `sha256` is not a string; when the minimum is no version;
// when either version fails is_version_text; when `sha256` is not exactly 64
// hexadecimal digits; or when `url` does not begin with kNodeDistPrefix.
std::optional<HarnessManifest> parse_manifest(std::string_view text, std::string_view key);

// The built-in manifest's text.
std::string_view builtin_manifest_text();

// This build's manifest: the file PYRVANE_HARNESS_MANIFEST names when set
// (none when it cannot be read), else the built-in text.
std::optional<HarnessManifest> manifest();
std::optional<HarnessManifest> manifest(const pv::EnvLookup& env);

}  // namespace harness
