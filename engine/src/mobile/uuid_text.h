// UUID texts of the phone link: the ids of this computer and the binds of
// phones. One rule holds for every id that goes on the wire or into the Noise
// prologue: the text must be the canonical form (8-4-4-4-12 lower-case
// hexadecimal digits joined by hyphens) of the 16 bytes it names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mobile::host {

using UuidBytes = std::array<std::uint8_t, 16>;

// Reads a UUID in any of its usual text forms: 32 hexadecimal digits, the
// hyphenated 8-4-4-4-12 form, that form in braces or behind "urn:uuid:", in
// either letter case. Errors: "invalid UUID length: expected 32 or 36 hex
// digits, found N characters", "invalid UUID character at position P" (P
// counted from 1), "invalid UUID group layout".
pv::Result<UuidBytes> parse_uuid(std::string_view text);

// The canonical text of 16 bytes: 36 characters, lower case, hyphenated.
std::string uuid_text(const UuidBytes& bytes);

// The bytes of a UUID text that is already canonical: it is parsed, written
// back and compared. Errors: the parser's, or "not a canonical lowercase UUID: "
// followed by the text.
pv::Result<UuidBytes> canonical_uuid(std::string_view text);

// A fresh random version-4 UUID as canonical text.
std::string new_uuid_text();

}  // namespace mobile::host
