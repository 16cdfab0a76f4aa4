#include "harness/node_version.h"

#include <limits>

namespace harness {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The number made of the part's leading digits; none when it has none or the
// number does not fit 32 bits.
std::optional<std::uint32_t> leading_number(std::string_view part) {
    std::uint64_t n = 0;
    std::size_t digits = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<NodeVersion> parse_version(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);

    const std::size_t first_dot = text.find('.');
    if (first_dot == std::string_view::npos) return std::nullopt;
    const auto major = leading_number(text.substr(0, first_dot));
    if (!major) return std::nullopt;

    std::string_view rest = text.substr(first_dot + 1);
    const std::size_t second_dot = rest.find('.');
    const auto minor = leading_number(rest.substr(0, second_dot));
    if (!minor) return std::nullopt;

    NodeVersion v{*major, *minor, 0};
    if (second_dot != std::string_view::npos) {
        std::string_view patch_part = rest.substr(second_dot + 1);
        patch_part = patch_part.substr(0, patch_part.find('.'));
        // A patch part without leading digits counts as 0; one past 32 bits
        // spoils the version as a major or minor one would.
        if (!patch_part.empty() && patch_part.front() >= '0' && patch_part.front() <= '9') {
            const auto patch = leading_number(patch_part);
            if (!patch) return std::nullopt;
            v.patch = *patch;
        }
    }
    return v;
}

}  // namespace harness
