// Release versions: the rule that keeps a version text one plain folder-name
// part, and the semantic-version comparison with the program's own version.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/release.h"

namespace updater {

// The program's own version (the one version text of the desktop).
inline constexpr std::string_view kOwnVersion = "0.6.16";

// 1 to 80 bytes of ASCII letters, digits, "-", "." and "_", and not "." or "..".
bool valid_version_text(std::string_view text);

// A semantic version: major.minor.patch, an optional pre-release after "-"
// and optional build parts after "+".
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;
};

// None when the text is not a semantic version (numbers without leading
// zeros; identifiers of ASCII letters, digits and "-", never empty).
std::optional<SemVer> parse_semver(std::string_view text);

// -1, 0 or 1: major, minor and patch numerically, then the pre-release by
// precedence (none ranks above any), then the build parts.
int compare_semver(const SemVer& a, const SemVer& b);

// Whether `version` (every leading "v" dropped) is a semantic version above
// `current`; false when either does not parse.
bool version_is_newer(std::string_view version, std::string_view current = kOwnVersion);

// The release's version against the program's own.
bool is_newer_than_current(const Release& release);

}  // namespace updater
