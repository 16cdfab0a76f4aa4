/*
 * Formats elapsed seconds in one of three units, rounding down: 150 seconds gives "2 min ago",
 * 7,200 gives "2 h ago".
 */
#include "platform/ago_text.h"

namespace platform {

std::string ago_text(std::uint64_t now, std::uint64_t then) {
    const std::uint64_t s = then > now ? 0 : now - then;
    if (s < 120) return std::to_string(s) + " s ago";
    if (s < 7200) return std::to_string(s / 60) + " min ago";
    return std::to_string(s / 3600) + " h ago";
}

}  // namespace platform
