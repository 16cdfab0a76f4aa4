// The pieces of the core's identity check: random challenges, base64url
// without padding and HMAC-SHA256.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/sha256.h"

namespace vesmark_link {

// HMAC-SHA256 of `message` keyed with `key`'s bytes.
pv::Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// Base64url (RFC 4648 section 5) without padding.
std::string base64url_encode(const std::uint8_t* data, std::size_t size);

// The bytes of a base64url text without padding; none for any other text
// ("=" padding, characters outside the alphabet, a lone trailing character,
// stray bits in the last character).
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// `n` bytes from the system's random source. Error: the source's own text.
pv::Result<std::vector<std::uint8_t>> random_bytes(std::size_t n);

}  // namespace vesmark_link
