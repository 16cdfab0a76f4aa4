#include "common/utf8.h"

namespace pv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Lead {
    int length;              // bytes in the whole sequence; 0 when the byte cannot begin one
    unsigned char low = 0;   // allowed range of the second byte
    unsigned char high = 0;  // (narrower after E0, ED, F0 and F4)
};

Lead lead_of(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    return {0};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        Lead lead = lead_of(c);
        if (lead.length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t taken = 1;  // bytes of the sequence that fit so far
        while (taken < static_cast<std::size_t>(lead.length) && i + taken < bytes.size()) {
            auto cc = static_cast<unsigned char>(bytes[i + taken]);
            unsigned char low = taken == 1 ? lead.low : 0x80;
            unsigned char high = taken == 1 ? lead.high : 0xBF;
            if (cc < low || cc > high) break;
            ++taken;
        }
        if (taken == static_cast<std::size_t>(lead.length))
            out.append(bytes.substr(i, taken));
        else
            out += kReplacement;
        i += taken;
    }
    return out;
}

}  // namespace pv
