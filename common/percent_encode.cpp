/*
 * Builds the output byte by byte. ASCII letters, digits and bytes listed in also_plain are copied,
 * and every other byte becomes %XX.
 */
#include "common/percent_encode.h"

namespace pv {

std::string percent_encode(std::string_view bytes, std::string_view also_plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // The byte is made unsigned so that c >> 4 picks a hex digit for bytes above 0x7F, so 0xC3
        // gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           also_plain.find(ch) != std::string_view::npos;
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace pv
