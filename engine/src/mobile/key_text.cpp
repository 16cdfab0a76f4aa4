#include "mobile/key_text.h"

#include <algorithm>

#include "common/base64url.h"

namespace mobile::host {

std::string key_text(std::span<const std::uint8_t> bytes) { return pv::base64url_encode(bytes); }

std::optional<Key32> decode_key32(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // 32 bytes are ten groups of four characters and one of three; a
    // canonical text leaves the last character's two spare bits zero.
    if (text.size() != 43) return std::nullopt;
    auto bytes = pv::base64url_decode(text);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    Key32 out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

}  // namespace mobile::host
