// What ties one Noise handshake to this computer, one phone and one relay
// connection, and the comparison of the phone's static key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"

namespace mobile::host {

inline constexpr std::size_t kBindingBytes = 56;

// The Noise prologue of one phone session: "vesmark-remote/1", the 16 bytes
// of this computer's id, the 16 bytes of the phone's bind and the session
// number of the relay envelope that announced the connection (big-endian).
// Errors: "not a canonical lowercase UUID: <text>" for an id that is a UUID
// in another form, the UUID reader's message for one that is none.
pv::Result<std::array<std::uint8_t, kBindingBytes>> binding_input(std::string_view host_id,
                                                                  std::string_view phone_id,
                                                                  std::uint64_t session);

// Whether the key under test `a` equals the expected key `b`: false unless
// both are 32 bytes, false when `a` is all zeros; otherwise every byte pair is
// compared, in time that does not depend on the bytes.
bool keys_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace mobile::host
