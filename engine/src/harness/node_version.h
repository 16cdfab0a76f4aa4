// Node.js version numbers as the harness install reads them: from a
// manifest's minimum and from what `node --version` prints.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace harness {

// A version triple, compared major first, then minor, then patch.
struct NodeVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    auto operator<=>(const NodeVersion&) const = default;
};

// Reads "v24.21.0", "22.19" (patch 0) or "24.21.0-rc" (the digits at the
// start of each part count, the rest of the part is ignored): white space
// trimmed at both ends, every leading "v" skipped, then major "." minor and
// an optional "." patch, each a run of decimal digits that fits 32 bits.
// Anything after a third "." is ignored. None for "24", "x.1", "1.x" and
// numbers past 32 bits (the patch number's too).
std::optional<NodeVersion> parse_version(std::string_view text);

}  // namespace harness
