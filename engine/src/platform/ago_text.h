// How long ago a moment was, as the report and the hook-event lines write it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "{} s ago" under 120 seconds, "{} min ago" under 7,200, else "{} h ago"
// (rounded down); a `then` after `now` counts as 0 seconds. Both in seconds
// since the Unix epoch.
std::string ago_text(std::uint64_t now, std::uint64_t then);

}  // namespace platform
