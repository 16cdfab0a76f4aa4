/*
 * Reads the harness manifest from the file PYRVANE_HARNESS_MANIFEST names, or else from the
 * built-in JSON text, and checks it into a HarnessManifest for this build's platform key.
 * builtin_text puts the linux-x64 digest constant into the built-in text once. parse_manifest
 * gathers the six strings, then applies the version, digest and address rules. A failure at any
 * step yields no manifest rather than an error.
 */
#include "harness/manifest.h"

#include <cstdlib>

#include "common/json/reader.h"
#include "common/whole_file.h"

namespace harness {

namespace {

// The size limit of a harness manifest named by PYRVANE_HARNESS_MANIFEST.
constexpr std::uint64_t kMaxManifestFileBytes = 1024 * 1024;

// The published SHA-256 of node-v24.21.0-linux-x64.tar.xz. This engine was
// built where the official SHASUMS256.txt could not be fetched, so the digest
// below is a stand-in, not the published value: until it is replaced, every
// downloaded archive is refused with the checksum message, never used
// unchecked. Put the published digest here (64 lower-case hexadecimal digits).
constexpr std::string_view kNodeLinuxX64Sha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The other platforms' entries keep the manifest's shape; this build reads
// only its own platform's entry, so their digests are the same stand-in.
constexpr std::string_view kBuiltinManifest = R"({
  "package": "@vesmark-dev/vesmark",
  "version": "0.87.1-vesmark.5",
  "node": {
    "version": "24.21.0",
    "minimum": "22.19.0",
    "darwin-arm64": {"url": "https://nodejs.org/dist/v24.21.0/node-v24.21.0-darwin-arm64.tar.gz",
                     "sha256": "0000000000000000000000000000000000000000000000000000000000000000"},
    "darwin-x64": {"url": "https://nodejs.org/dist/v24.21.0/node-v24.21.0-darwin-x64.tar.gz",
                   "sha256": "0000000000000000000000000000000000000000000000000000000000000000"},
    "linux-x64": {"url": "https://nodejs.org/dist/v24.21.0/node-v24.21.0-linux-x64.tar.xz",
                  "sha256": "@LINUX_X64_SHA256@"},
    "linux-arm64": {"url": "https://nodejs.org/dist/v24.21.0/node-v24.21.0-linux-arm64.tar.xz",
                    "sha256": "0000000000000000000000000000000000000000000000000000000000000000"},
    "win-x64": {"url": "https://nodejs.org/dist/v24.21.0/node-v24.21.0-win-x64.zip",
                "sha256": "0000000000000000000000000000000000000000000000000000000000000000"},
    "win-arm64": {"url": "https://nodejs.org/dist/v24.21.0/node-v24.21.0-win-arm64.zip",
                  "sha256": "0000000000000000000000000000000000000000000000000000000000000000"}
  }
})";

// Built on the first call under the language's guarded static initialization, then never freed;
// every later call returns the same text.
const std::string& builtin_text() {
    static const std::string* text = [] {
        std::string t(kBuiltinManifest);
        const std::string_view mark = "@LINUX_X64_SHA256@";
        // The mark occurs once in kBuiltinManifest, so find always locates it.
        t.replace(t.find(mark), mark.size(), kNodeLinuxX64Sha256);
        return new std::string(std::move(t));
    }();
    return *text;
}

// Null for a non-object, a missing key or a non-string value, so callers treat all three as
// absent.
const std::string* string_member(const pv::json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const pv::json::Value* v = object.find(key);
    return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// Accepts upper- and lower-case hexadecimal; a 64-character text with a single 'g' in it is
// refused.
bool is_hex_digest(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

std::string platform_key() { return std::string(kOsWord) + "-" + std::string(kCpuWord); }

// Example: "24.21.0" and "0.87.1-x_2" pass; "1.0 beta" fails on the blank and an empty text fails
// at once.
bool is_version_text(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<HarnessManifest> parse_manifest(std::string_view text, std::string_view key) {
    auto root = pv::json::parse(text);
    if (!root) return std::nullopt;
    // Null pointers stand in for missing parts, so each lookup below is guarded, and one check
    // afterwards rejects any gap.
    const pv::json::Value* node = root->is_object() ? root->find("node") : nullptr;
    const pv::json::Value* entry = node != nullptr && node->is_object() ? node->find(key) : nullptr;
    const std::string* package = string_member(*root, "package");
    const std::string* version = string_member(*root, "version");
    const std::string* node_version = node ? string_member(*node, "version") : nullptr;
    const std::string* minimum = node ? string_member(*node, "minimum") : nullptr;
    const std::string* url = entry ? string_member(*entry, "url") : nullptr;
    const std::string* sha256 = entry ? string_member(*entry, "sha256") : nullptr;
    if (!package || !version || !node_version || !minimum || !url || !sha256) return std::nullopt;
    // Only the minimum must parse as a version; the download version and the package version just
    // need to pass is_version_text.
    const auto min = parse_version(*minimum);
    if (!min) return std::nullopt;
    if (!is_version_text(*version) || !is_version_text(*node_version)) return std::nullopt;
    if (!is_hex_digest(*sha256)) return std::nullopt;
    // The archive address must lie under the official distribution prefix, which node_download
    // later swaps for the mirror's address.
    if (url->size() < kNodeDistPrefix.size() || !url->starts_with(kNodeDistPrefix)) return std::nullopt;
    return HarnessManifest{*package, *version, *node_version, *min, *url, *sha256};
}

std::string_view builtin_manifest_text() { return builtin_text(); }

std::optional<HarnessManifest> manifest() {
    return manifest([](const char* name) { return std::getenv(name); });
}

std::optional<HarnessManifest> manifest(const pv::EnvLookup& env) {
    const char* file = env("PYRVANE_HARNESS_MANIFEST");
    // A named file takes over entirely: when it cannot be read within kMaxManifestFileBytes, there
    // is no manifest, and the built-in text is not used as a fallback.
    if (file != nullptr && *file != '\0') {
        auto text = pv::read_whole_file(file, kMaxManifestFileBytes);
        if (!text) return std::nullopt;
        // Both sources are parsed with the same platform key, so a replacement file needs an entry
        // for this computer.
        return parse_manifest(*text, platform_key());
    }
    return parse_manifest(builtin_text(), platform_key());
}

}  // namespace harness
