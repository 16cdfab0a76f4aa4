// Big-endian integers in byte buffers, as the relay link writes them.
#pragma once

#include <cstdint>

namespace mobile {

// p must point at 2 writable bytes, and nothing here checks it. The high byte goes first, so
// 0x1234 is written as 12 34.
inline void put_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline void put_be32(std::uint8_t* p, std::uint32_t v) {
    // Byte i takes the bits from 31-8i down to 24-8i, and the cast keeps only the low 8 bits of
    // each shift. So 0x01020304 becomes 01 02 03 04.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline void put_be64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

inline std::uint16_t get_be16(const std::uint8_t* p) {
    // p[0] is widened before the shift. The int that the promotion gives is cast back, so bytes 12
    // 34 read as 0x1234.
    return static_cast<std::uint16_t>((std::uint16_t{p[0]} << 8) | p[1]);
}

inline std::uint32_t get_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint64_t get_be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Each step shifts in the next byte, so p[0] ends up as the top byte of the result.
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace mobile
