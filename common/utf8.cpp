/*
 * Validates UTF-8 by the ranges of well-formed byte sequences and repairs it. well_formed_end
 * scans forward to the first ill-formed sequence, eight ASCII bytes at a time where it can.
 * sequence_at measures a sequence, or the maximal well-formed start of a broken one. replace_from
 * alternates one U+FFFD per bad piece with copies of the well-formed runs between them.
 * decode_utf8_at applies the same lead and second-byte ranges while building the code point, and
 * trim_white_space uses it to walk code points.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace pv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes of the well-formed sequence at `pos`, or, when there is none, the
// negated length of its maximal well-formed start (at least 1).
long sequence_at(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    // An ASCII byte is a whole sequence by itself.
    if (lead < 0x80) return 1;

    std::size_t size = 0;
    // Only the second byte's range depends on the lead; later bytes are always 80..BF.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        // Continuation bytes, C0, C1 and F5..FF never start a sequence, so the lead alone is the
        // bad piece.
        return -1;
    }
    for (std::size_t i = 1; i < size; ++i) {
        // Returning -i counts the i bytes checked so far as the maximal start. For F0 9F 98
        // followed by 'z', i reaches 3 at 'z', so the three bytes become one U+FFFD.
        if (pos + i >= s.size()) return -static_cast<long>(i);
        const unsigned char next = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        // A bad second byte gives -1. So ED A0 80 is three pieces: ED alone, and then A0 and 80
        // each fail as leads.
        if (next < lo || next > hi) return -static_cast<long>(i);
    }
    return static_cast<long>(size);
}

// The end of the well-formed bytes from `pos` on: the offset of the first
// ill-formed sequence, or the size when there is none.
std::size_t well_formed_end(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        // Eight ASCII bytes at a time, the common case in logs.
        if (s.size() - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + pos, 8);
            // No high bit set in the word means eight ASCII bytes. memcpy avoids an unaligned
            // load.
            if ((word & 0x8080'8080'8080'8080ull) == 0) {
                pos += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const long n = sequence_at(s, pos);
        // Returns the start of the bad sequence, not a position past it, so the caller can measure
        // it again with sequence_at.
        if (n < 0) return pos;
        pos += static_cast<std::size_t>(n);
    }
    return pos;
}

// Copies `bytes` into `out` from the ill-formed sequence at `pos` on, given
// that everything before `pos` is already there.
void replace_from(std::string_view bytes, std::size_t pos, std::string& out) {
    while (pos < bytes.size()) {
        // Only reached at positions where well_formed_end stopped, so n is negative. -n is at
        // least 1, which keeps the loop moving.
        const long n = sequence_at(bytes, pos);  // negative here: ill-formed
        out.append(kReplacement);
        pos += static_cast<std::size_t>(-n);
        const std::size_t end = well_formed_end(bytes, pos);
        out.append(bytes.substr(pos, end - pos));
        pos = end;
    }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    const std::size_t bad = well_formed_end(bytes, 0);
    // The well-formed prefix is copied whole before repair starts, so text without bad bytes costs
    // one scan and one copy.
    std::string out(bytes.substr(0, bad));
    if (bad < bytes.size()) replace_from(bytes, bad, out);
    return out;
}

std::string utf8_lossy(std::string&& bytes) {
    const std::size_t bad = well_formed_end(bytes, 0);
    // Nothing to repair: the caller's own buffer is returned.
    if (bad == bytes.size()) return std::move(bytes);
    std::string out(std::string_view(bytes).substr(0, bad));
    replace_from(bytes, bad, out);
    return out;
}

Utf8Char decode_utf8_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};

    std::size_t size = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return {kInvalidCodePoint, 1};
    }
    // A cut sequence is taken here as a single invalid lead byte, unlike sequence_at, which takes
    // the maximal start. With "ok\xF0\x9F\x98", F0, 9F and 98 each come back as one invalid byte.
    if (text.size() - pos < size) return {kInvalidCodePoint, 1};
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char next = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) return {kInvalidCodePoint, 1};
        // Each continuation byte adds six bits. For E2 80 A6, the lead gives 2, then (2 << 6) | 0
        // = 0x80, then (0x80 << 6) | 0x26 = 0x2026.
        code = (code << 6) | (next & 0x3Fu);
    }
    return {code, size};
}

void append_utf8(std::string& out, char32_t cp) {
    // Values that cannot be encoded are replaced first, so the output is always well-formed.
    // kInvalidCodePoint is past U+10FFFF and also becomes U+FFFD here.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte keeps the high bits and each continuation byte six bits: U+00E9 becomes C3
        // A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char c = decode_utf8_at(text, begin);
        // An invalid byte counts as content, so the trim from the front stops at it.
        if (c.code == kInvalidCodePoint || !is_white_space(c.code)) break;
        begin += c.size;
    }
    // Scanning forward from begin keeps decoding aligned to sequence starts. end only moves past
    // code points that are not white space, so trailing white space is dropped and text that is
    // all white space stays empty.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const Utf8Char c = decode_utf8_at(text, at);
        at += c.size;
        if (c.code == kInvalidCodePoint || !is_white_space(c.code)) end = at;
    }
    return text.substr(begin, end - begin);
}

}  // namespace pv
