// The proof key of the browser sign-in (PKCE): a code verifier of 64
// lower-case hex digits (two random version 4 UUIDs from the system's random
// source, without hyphens), its S256 challenge (SHA-256 of the verifier,
// base64url without padding, 43 characters), and the authorize address that
// carries the challenge.
//
// Pure functions apart from the random source; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace account {

// Fills the bytes from a random source, or fails with its error.
using RandomFill = std::function<pv::Status(std::span<std::uint8_t>)>;

// The system's random source (getrandom): "the system's random source
// failed" with the system's text as its cause.
pv::Status system_random(std::span<std::uint8_t> out);

pv::Result<std::string> make_code_verifier(const RandomFill& fill);
std::string code_challenge(std::string_view verifier);

// <auth base>/authorize?provider=..&redirect_to=..&code_challenge=..&code_challenge_method=s256
std::string authorize_address(std::string_view auth_base, std::string_view provider,
                              std::string_view challenge);

}  // namespace account
