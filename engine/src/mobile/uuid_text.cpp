/*
 * Converts between UUID text and 16 bytes. parse_uuid accepts the loose forms, uuid_text writes
 * the one canonical form, and canonical_uuid chains the two to insist that a text already is
 * canonical. new_uuid_text hyphenates a random hex string into the same 8-4-4-4-12 layout.
 */
#include "mobile/uuid_text.h"

#include "common/random_uuid.h"

namespace mobile::host {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        // Only the text side is lowered, so the prefix must be passed in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

pv::Result<UuidBytes> parse_uuid(std::string_view text) {
    std::string_view body = text;
    std::size_t offset = 0;  // characters before `body` in `text`
    if (starts_with_nocase(body, "urn:uuid:")) {
        body.remove_prefix(9);
        offset = 9;
    } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
        body = body.substr(1, body.size() - 2);
        offset = 1;
    }
    const bool hyphenated = body.size() == 36;
    if (body.size() != 32 && !hyphenated)
        return pv::Error("invalid UUID length: expected 32 or 36 hex digits, found " +
                         std::to_string(text.size()) + " characters");
    UuidBytes out{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Hyphens must sit at body positions 8, 13, 18 and 23. A hex digit there means the groups
        // are shifted; any other character is reported as a bad character.
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-') {
                if (hex_value(c) >= 0) return pv::Error("invalid UUID group layout");
                // Positions count from 1 in the whole text. A bad character at body index 0 behind
                // "urn:uuid:" is reported at position 10.
                return pv::Error("invalid UUID character at position " + std::to_string(offset + i + 1));
            }
            continue;
        }
        const int v = hex_value(c);
        if (v < 0) return pv::Error("invalid UUID character at position " + std::to_string(offset + i + 1));
        // Two digits fill one byte, high nibble first: "a" then "7" make 0xa7 in out[0]. Both
        // layouts read exactly 32 digits, so all 16 bytes are filled.
        out[digit / 2] = static_cast<std::uint8_t>((out[digit / 2] << 4) | v);
        ++digit;
    }
    return out;
}

std::string uuid_text(const UuidBytes& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

pv::Result<UuidBytes> canonical_uuid(std::string_view text) {
    UuidBytes bytes = PV_TRY(parse_uuid(text));
    // The written text is always 36 lower-case hyphenated characters, so comparing against it
    // rejects upper case, braces, the urn prefix and the unhyphenated form.
    if (uuid_text(bytes) != text) return pv::Error("not a canonical lowercase UUID: " + std::string(text));
    return bytes;
}

std::string new_uuid_text() {
    const std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) +
           '-' + hex.substr(20);
}

}  // namespace mobile::host
