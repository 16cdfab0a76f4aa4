/*
 * Decides whether a Markdown link destination becomes a live link. It rejects any text with a
 * control byte and parses the rest as a web URL. Only http or https URLs with a non-empty host,
 * and mailto URLs with a non-empty path, are kept, returned in their normalised href form.
 */
#include "ui/markdown/link_rule.h"

#include "common/web_url.h"

namespace markdown {

namespace {

// U+0000 to U+001F and U+007F, or U+0080 to U+009F (UTF-8 C2 80 to C2 9F).
bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // A C2 lead byte followed by 80 to 9F is the two-byte form of U+0080 to U+009F. A C2 as
        // the very last byte is not flagged.
        if (b == 0xC2 && i + 1 < s.size()) {
            const auto next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> live_link(std::string_view destination) {
    if (has_control(destination)) return std::nullopt;
    const std::optional<pv::WebUrl> url = pv::parse_web_url(destination);
    if (!url) return std::nullopt;
    const bool web = (url->scheme == "http" || url->scheme == "https") && url->host && !url->host->empty();
    const bool mail = url->scheme == "mailto" && url->opaque_path && !url->opaque_path->empty();
    if (!web && !mail) return std::nullopt;
    return url->href();
}

}  // namespace markdown
