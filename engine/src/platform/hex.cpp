/*
 * Encodes each byte as its high then low nibble: 171 is (10, 11) and gives "ab". The text overload
 * views its chars as unsigned bytes and delegates.
 */
#include "platform/hex.h"

namespace platform {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}

void append_hex(std::span<const std::uint8_t> bytes, std::string& out) {
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
}

void append_hex(std::string_view bytes, std::string& out) {
    append_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
}

}  // namespace platform
