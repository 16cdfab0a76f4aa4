/*
 * Builds a stable string key for each chat bubble. Each key joins the message's role name, its
 * timestamp and a SipHash-1-3 of its text with '|', and bubble_keys numbers repeats so that every
 * key in a list is distinct. The hash keeps four lanes in SipState, mixes in each 8-byte
 * little-endian word with one round and finishes with three rounds.
 */
#include "ui/chat/bubble_key.h"

#include <bit>
#include <cstring>
#include <unordered_map>

namespace ui::chat {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    // One SipRound of add, rotate and xor across the two lane pairs. The rotation counts are fixed
    // by the SipHash definition, so changing any of them changes every key.
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Reads n bytes (0 to 8) as a little-endian word, with byte i landing in bits 8i to 8i+7. For
// example, the bytes 01 02 03 with n = 3 give 0x030201, and the unread high bytes stay zero.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
    return m;
}

std::string_view role_name(model::Role role) {
    switch (role) {
        case model::Role::User: return "User";
        case model::Role::Tool: return "Tool";
        // Agent breaks out to the shared return, so any role value outside the listed cases also
        // reads as "Agent".
        case model::Role::Agent: break;
    }
    return "Agent";
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(data + i, 8));
    // The 0 to 7 tail bytes go in with the length's low byte in the top byte. For 11 bytes, whole
    // is 8 and the last word holds 3 tail bytes plus 11 << 56.
    s.compress(load_le(data + whole, bytes.size() - whole) | (std::uint64_t{bytes.size()} << 56));
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t text_hash(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 1);
    bytes.append(text);
    bytes.push_back('\xff');
    return siphash13(bytes);
}

std::string bubble_key(const model::ChatMessage& message) {
    std::string key(role_name(message.role));
    key += '|';
    key += message.at.value_or("");
    key += '|';
    key += std::to_string(text_hash(message.text));
    return key;
}

std::vector<std::string> bubble_keys(std::span<const model::ChatMessage> messages) {
    std::vector<std::string> keys;
    keys.reserve(messages.size());
    std::unordered_map<std::string, std::size_t> seen;
    for (const model::ChatMessage& message : messages) {
        std::string key = bubble_key(message);
        std::size_t& count = seen[key];
        // count holds how many earlier messages had this key, so the first keeps the plain key,
        // the second gets "#1" and the third gets "#2".
        if (count > 0) key += "#" + std::to_string(count);
        ++count;
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace ui::chat
