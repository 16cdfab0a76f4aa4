/*
 * Encodes and decodes base64url without padding by passing bits through a small accumulator.
 * Encoding emits a character for every six bits gathered and fills a last partial group with zero
 * bits. Decoding emits a byte for every eight bits and keeps only the leftover bits, which
 * canonical mode requires to be zero.
 */
#include "common/base64url.h"

namespace pv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

}  // namespace

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Reserves ceil(4n/3) characters: 5 bytes are 40 bits and give (20 + 2) / 3 = 7 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text, Base64Tail tail) {
    // A length of 4k + 1 leaves a lone six-bit character, too few for a byte; remainders 2 and 3
    // carry one and two bytes.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
            // Only the bits not yet emitted stay in acc, so it never holds more than 13 bits.
            acc &= (1u << bits) - 1;
        }
    }
    if (tail == Base64Tail::canonical && acc != 0) return std::nullopt;
    return out;
}

}  // namespace pv
