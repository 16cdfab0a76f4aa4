// Key text: how the phone link writes every 32-byte key, seed and credential,
// as base64url (RFC 4648, the alphabet with "-" and "_") without "=". A
// 32-byte key is 43 characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mobile::host {

using Key32 = std::array<std::uint8_t, 32>;

// The bytes as base64url without "=".
std::string key_text(std::span<const std::uint8_t> bytes);

// The 32 bytes of a key text, or nothing. Trailing "=" are stripped first, so
// padded text reads too; the rest must be strict base64url (no character
// outside the alphabet, unused bits of the last character zero) and give
// exactly 32 bytes.
std::optional<Key32> decode_key32(std::string_view text);

}  // namespace mobile::host
