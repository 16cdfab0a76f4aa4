// [SECTION] Code points and percent-encoding
// [SECTION] IPv4 and IPv6 hosts
// [SECTION] Host parsing
// [SECTION] The parser's states
// [SECTION] Serialisation
#include "common/web_url.h"

#include <algorithm>
#include <array>

#include "common/idna.h"
#include "common/json/reader.h"
#include "common/utf8.h"

namespace pv {
namespace {

// -----------------------------------------------------------------------------
// [SECTION] Code points and percent-encoding
// -----------------------------------------------------------------------------

constexpr char32_t kEof = 0xFFFF'FFFF;  // the parser's end-of-input marker

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
// Callers check is_ascii_hex first; letters a..f and A..F map to 10..15.
int hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// Well-formed UTF-8 as code points; none for anything else.
std::optional<std::u32string> decode_utf8(std::string_view text) {
    // When json::valid_utf8 rejects the text, no code points come back, so parse_web_url refuses
    // the input instead of replacing bytes.
    if (!pv::json::valid_utf8(text)) return std::nullopt;
    std::u32string out;
    // Each code point takes at least one byte, so the byte count bounds the result's length.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const pv::Utf8Char c = pv::decode_utf8_at(text, i);
        out.push_back(c.code);
        i += c.size;
    }
    return out;
}

// The percent-encode sets, each a superset of the one before it save the two
// query sets, which extend the C0 control set on their own.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(char32_t c, EncodeSet set) {
    // Controls, DEL and everything past ASCII are in every set; the switch only adds each set's
    // printable ASCII characters.
    if (c <= 0x1F || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        // The Query set plus the apostrophe, used for the queries of special schemes.
        case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path:
            return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    // Only reached when set holds a value outside the enum.
    return true;
}

// Appends `c` as UTF-8, each byte as "%XX" when `c` is in the set.
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
    // Every non-ASCII code point is in all sets, so a code point outside the set is ASCII and fits
    // in one byte.
    if (!in_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    // Encodes per UTF-8 byte: U+00E9 becomes %C3%A9.
    pv::append_utf8(bytes, c);
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
}

// "%XX" sequences as the bytes they stand for; a "%" without two hex digits
// stays as it is.
std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Both hex digits must lie inside the input, so "%4" at the end or "%zz" is copied as
        // plain text.
        if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(static_cast<unsigned char>(in[i + 1])) &&
            is_ascii_hex(static_cast<unsigned char>(in[i + 2]))) {
            // The high digit times 16 plus the low digit: "%41" gives 'A'.
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(in[i + 2]))));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// Code points that may never appear in a host, opaque or not.
bool is_forbidden_host(char32_t c) {
    static constexpr std::u32string_view kForbidden = U"\t\n\r #/:<>?@[\\]^|";
    return c == 0 || kForbidden.find(c) != std::u32string_view::npos;
}

// Domains also refuse every C0 control, '%' and DEL.
bool is_forbidden_domain(char32_t c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// -----------------------------------------------------------------------------
// [SECTION] IPv4 and IPv6 hosts
// -----------------------------------------------------------------------------

// Numbers past this bound fail every IPv4 test the same way; the bound keeps
// the arithmetic inside 64 bits.
constexpr std::uint64_t kIpv4Cap = std::uint64_t{1} << 40;

// One part of an IPv4 address: decimal, "0x" hex or "0" octal. None when it
// is empty or has a digit its base lacks.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    // "0x" or "0X" selects hex, and a leading 0 before more digits selects octal; a lone "0" stays
    // decimal because of the size check. The part may be empty after the prefix, so "0x" alone is
    // 0.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : part) {
        const auto c = static_cast<char32_t>(static_cast<unsigned char>(ch));
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (radix == 10 && is_ascii_digit(c)) {
            digit = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        // Capping at 2^40 keeps value * 16 + 15 within 64 bits. Any capped value still exceeds
        // every bound parse_ipv4 tests, the largest of which is 2^32.
        value = std::min(value * radix + digit, kIpv4Cap);
    }
    return value;
}

// Always returns at least one part: "" gives one empty part, and "a." gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Whether a domain's last label (a trailing dot aside) is a number, which
// makes the whole host an IPv4 address.
bool ends_in_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_dots(domain);
    // A trailing dot leaves an empty last part, which is dropped unless it is the only part.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // A label of decimal digits counts at any length. Any other label must parse as a number, so
    // "0x1F" counts but "1a" does not.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view text) {
    std::vector<std::string_view> parts = split_dots(text);
    // One trailing dot is allowed: "1.2.3.4." has four parts.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const std::optional<std::uint64_t> n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last part fills the bytes the others leave. With two parts it may go up to 2^24 - 1, so
    // "1.65536" gives 1.1.0.0.
    const std::uint64_t last_bound = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_bound) return std::nullopt;
    std::uint64_t address = numbers.back();
    // Part i becomes the byte at position 3 - i, counted from the low end.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));

    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

// Parses the text between the brackets into eight 16-bit pieces. compress records the piece index
// where "::" stood, and after the loop the pieces read after it are moved to the end.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };

    // A leading ':' must be "::". piece and compress both become 1, and the pieces read next are
    // moved to the end after the loop.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        // A ninth piece never fits.
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // Only one "::" is allowed.
            if (compress) return std::nullopt;
            ++p;
            // Counting a piece here makes "::" stand for at least one zero piece.
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits make one piece. A fifth digit stops this loop and then fails as
        // an unexpected character.
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return std::nullopt;
            // Rewinds to the digits just read, which are parsed again as the first decimal number.
            p -= length;
            // An embedded IPv4 address needs two free pieces.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two IPv4 numbers fill one piece, the first in the high byte.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ':' at the end is refused.
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after the "::" to the end, last first. For "1::2", piece 0 is 1, the
        // "::" sets piece and compress to 2, 2 lands in piece 2 and piece ends at 3; one swap then
        // moves the 2 to index 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::", all eight pieces must be given.
        return std::nullopt;
    }
    return address;
}

// "[...]" with the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    std::optional<std::size_t> compress;
    // best starts at 1, so only runs of two or more zero pieces are compressed; the strict > keeps
    // the first of equal runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        // Skips the whole zero run at once, or a single nonzero piece.
        i += run ? run : 1;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // At index 0 the "::" opens the text. Elsewhere the previous piece has already written
            // one ':'. Zero pieces after it are then skipped until a nonzero piece appears.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string digits;
        // Lower-case hex without leading zeros; a zero piece outside the compressed run is written
        // as "0".
        for (unsigned v = address[i]; v; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
        out += digits.empty() ? "0" : digits;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// -----------------------------------------------------------------------------
// [SECTION] Host parsing
// -----------------------------------------------------------------------------

// A host as it stands between "//" and the port or path; `opaque` for
// schemes that are not special.
std::optional<std::string> parse_host(std::u32string_view in, bool opaque) {
    // A bracketed host is parsed as IPv6 for every scheme and written back in its compressed form.
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2) return std::nullopt;
        const auto v6 = parse_ipv6(in.substr(1, in.size() - 2));
        if (!v6) return std::nullopt;
        return serialize_ipv6(*v6);
    }
    // Opaque hosts keep their case and only get controls and non-ASCII percent-encoded.
    if (opaque) {
        std::string out;
        for (char32_t c : in) {
            if (is_forbidden_host(c)) return std::nullopt;
            append_encoded(out, c, EncodeSet::C0Control);
        }
        return out;
    }
    std::string utf8;
    // The code points go back to UTF-8 so that percent escapes can be decoded bytewise before
    // domain_to_ascii sees the text.
    for (char32_t c : in) pv::append_utf8(utf8, c);
    const std::optional<std::string> ascii = domain_to_ascii(percent_decode(utf8));
    if (!ascii) return std::nullopt;
    // The check runs on what domain_to_ascii returns, so characters that only appear after
    // percent-decoding are checked too.
    for (char c : *ascii) {
        if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// -----------------------------------------------------------------------------
// [SECTION] The parser's states
// -----------------------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// file is special but has no default port.
bool is_special(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

// The normalized form accepts only ':' after the letter. Otherwise '|' also counts, as in "C|".
bool is_windows_drive_letter(std::string_view s, bool normalized = false) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || (!normalized && s[1] == '|'));
}

// b must already be lower case; only a is folded.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
    }
    return true;
}

// Dot segments also match their percent-encoded forms, in either case.
bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ascii_ci(s, ".%2e") || equals_ascii_ci(s, "%2e.") ||
           equals_ascii_ci(s, "%2e%2e");
}
bool is_single_dot(std::string_view s) { return s == "." || equals_ascii_ci(s, "%2e"); }

enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// A state machine over the preprocessed code points. run calls step once per index, plus once more
// at size() with kEof. States move p_ back to reread a code point or forward to skip one. Partial
// pieces gather in the buffers until a delimiter commits them to url_.
class Parser {
public:
    explicit Parser(std::u32string in) : in_(std::move(in)) {}

    std::optional<WebUrl> run() {
        // step may move p_ back, so the end test comes after it; the step at p_ == size() sees
        // kEof.
        for (;; ++p_) {
            if (!step()) return std::nullopt;
            if (p_ >= size()) break;  // the end-of-input step has run
        }
        return std::move(url_);
    }

private:
    long size() const { return static_cast<long>(in_.size()); }
    // Indices outside the input read as kEof, so lookahead and rewinds never index out of range.
    char32_t at(long i) const { return i >= 0 && i < size() ? in_[static_cast<std::size_t>(i)] : kEof; }
    char32_t c() const { return at(p_); }
    char32_t ahead(long n) const { return at(p_ + n); }
    bool special() const { return is_special(url_.scheme); }
    bool is_slash(char32_t ch) const { return ch == '/' || (special() && ch == '\\'); }
    void back() { --p_; }  // the loop's step forward then reads the same code point again

    void shorten_path() {
        if (url_.scheme == "file" && url_.path.size() == 1 && is_windows_drive_letter(url_.path[0], true))
            return;
        if (!url_.path.empty()) url_.path.pop_back();
    }

    // Runs the current state on the current code point (kEof past the end).
    // False when the input does not parse.
    bool step() {
        const char32_t ch = c();
        switch (state_) {
            case State::SchemeStart:
                if (is_ascii_alpha(ch)) {
                    buffer_.push_back(static_cast<char>(ascii_lower(ch)));
                    state_ = State::Scheme;
                    return true;
                }
                return false;  // no scheme, and there is no base

            case State::Scheme:
                // Scheme characters are lowered as they come, so "HTTP:" and "http:" give the same
                // scheme.
                if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
                    buffer_.push_back(static_cast<char>(ascii_lower(ch)));
                    return true;
                }
                // Any other code point, kEof included, means there is no scheme, and the input
                // fails.
                if (ch != ':') return false;
                url_.scheme = std::move(buffer_);
                buffer_.clear();
                if (url_.scheme == "file") {
                    state_ = State::File;
                } else if (special()) {
                    state_ = State::SpecialAuthoritySlashes;
                } else if (ahead(1) == '/') {
                    state_ = State::PathOrAuthority;
                    ++p_;
                } else {
                    // Anything else, like "mailto:x", gets an opaque path. It is set to empty
                    // first, so href takes the opaque branch even when nothing follows.
                    url_.opaque_path = "";
                    state_ = State::OpaquePath;
                }
                return true;

            case State::SpecialAuthoritySlashes:
                state_ = State::SpecialAuthorityIgnoreSlashes;
                // Both slashes present: skip them. Otherwise the next state rereads the current
                // code point and skips any mix of '/' and '\\', so "http:example.com" still gets
                // its host.
                if (ch == '/' && ahead(1) == '/') {
                    ++p_;
                } else {
                    back();
                }
                return true;

            case State::SpecialAuthorityIgnoreSlashes:
                if (ch != '/' && ch != '\\') {
                    state_ = State::Authority;
                    back();
                }
                return true;

            case State::PathOrAuthority:
                if (ch == '/') {
                    state_ = State::Authority;
                } else {
                    state_ = State::Path;
                    back();
                }
                return true;

            case State::Authority: return authority(ch);
            case State::Host: return host(ch);

            case State::Port:
                if (is_ascii_digit(ch)) {
                    // The cap keeps the product within 32 bits and still fails the range check:
                    // "99999999" stays at 100000.
                    port_digits_ = std::min<std::uint32_t>(port_digits_ * 10 + (ch - '0'), 100000);
                    port_seen_ = true;
                    return true;
                }
                if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
                    if (port_seen_) {
                        if (port_digits_ > 65535) return false;
                        const auto port = static_cast<std::uint16_t>(port_digits_);
                        if (default_port(url_.scheme) != port) url_.port = port;
                    }
                    state_ = State::PathStart;
                    back();
                    return true;
                }
                // A letter or any other code point in the port fails.
                return false;

            case State::File:
                // A file URL always has a host, which stays empty unless FileHost finds one.
                url_.host = "";
                if (ch == '/' || ch == '\\') {
                    state_ = State::FileSlash;
                } else {
                    state_ = State::Path;
                    back();
                }
                return true;

            case State::FileSlash:
                if (ch == '/' || ch == '\\') {
                    state_ = State::FileHost;
                } else {
                    state_ = State::Path;
                    back();
                }
                return true;

            case State::FileHost:
                if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
                    back();
                    if (is_windows_drive_letter(buffer_)) {
                        // The drive letter begins the path; the buffer carries it there.
                        state_ = State::Path;
                        return true;
                    }
                    if (buffer_.empty()) {
                        url_.host = "";
                    } else {
                        // The buffer holds UTF-8 written by append_utf8 and is turned back into
                        // code points for parse_host.
                        auto code_points = decode_utf8(buffer_);
                        auto parsed = parse_host(*code_points, false);
                        if (!parsed) return false;
                        // localhost is written as the empty host.
                        url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
                        buffer_.clear();
                    }
                    state_ = State::PathStart;
                    return true;
                }
                pv::append_utf8(buffer_, ch);
                return true;

            case State::PathStart:
                if (special()) {
                    state_ = State::Path;
                    // For special schemes a leading slash or backslash is used up here, and the
                    // path starts after it; anything else is reread by Path.
                    if (ch != '/' && ch != '\\') back();
                } else if (ch == '?') {
                    url_.query = "";
                    state_ = State::Query;
                } else if (ch == '#') {
                    url_.fragment = "";
                    state_ = State::Fragment;
                } else if (ch != kEof) {
                    state_ = State::Path;
                    if (ch != '/') back();
                }
                return true;

            case State::Path:
                if (ch == kEof || is_slash(ch) || ch == '?' || ch == '#') {
                    if (is_double_dot(buffer_)) {
                        shorten_path();
                        if (!is_slash(ch)) url_.path.emplace_back();
                    } else if (is_single_dot(buffer_)) {
                        if (!is_slash(ch)) url_.path.emplace_back();
                    } else {
                        // A drive letter as the first file segment is normalized: "C|" becomes
                        // "C:".
                        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
                            buffer_[1] = ':';
                        }
                        url_.path.push_back(buffer_);
                    }
                    buffer_.clear();
                    if (ch == '?') {
                        url_.query = "";
                        state_ = State::Query;
                    } else if (ch == '#') {
                        url_.fragment = "";
                        state_ = State::Fragment;
                    }
                    return true;
                }
                // Segments are percent-encoded as they are gathered, which is why the dot tests
                // also match "%2e".
                append_encoded(buffer_, ch, EncodeSet::Path);
                return true;

            case State::OpaquePath:
                if (ch == '?') {
                    url_.query = "";
                    state_ = State::Query;
                } else if (ch == '#') {
                    url_.fragment = "";
                    state_ = State::Fragment;
                } else if (ch != kEof) {
                    // Opaque paths only encode controls and non-ASCII; spaces and '/' are kept.
                    append_encoded(*url_.opaque_path, ch, EncodeSet::C0Control);
                }
                return true;

            case State::Query:
                if (ch == '#' || ch == kEof) {
                    // The query is kept as code points and encoded only at its end, with the set
                    // chosen by the scheme; special schemes also encode the apostrophe.
                    const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
                    for (char32_t q : query_buffer_) append_encoded(*url_.query, q, set);
                    query_buffer_.clear();
                    if (ch == '#') {
                        url_.fragment = "";
                        state_ = State::Fragment;
                    }
                    return true;
                }
                query_buffer_.push_back(ch);
                return true;

            case State::Fragment:
                // Fragment text is encoded as it comes.
                if (ch != kEof) append_encoded(*url_.fragment, ch, EncodeSet::Fragment);
                return true;
        }
        return false;
    }

    // Gathers the user info until '@'. Each '@' commits what came before it to username and
    // password, so the last '@' ends the user info. When the authority ends, the text gathered
    // since the last '@' is the host, so p_ rewinds for Host to read it again.
    bool authority(char32_t ch) {
        if (ch == '@') {
            // A later '@' belongs to the user info: "a@b@h" gives username "a%40b".
            if (at_sign_seen_) authority_buffer_.insert(0, U"%40");
            at_sign_seen_ = true;
            for (char32_t b : authority_buffer_) {
                // The first ':' switches to the password and is dropped. Later ones are encoded
                // into the password, so "u:p:q" gives "p%3Aq". An empty password still sets
                // password_marked.
                if (b == ':' && !url_.password_marked) {
                    url_.password_marked = true;
                    continue;
                }
                append_encoded(url_.password_marked ? url_.password : url_.username, b, EncodeSet::Userinfo);
            }
            authority_buffer_.clear();
            return true;
        }
        if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
            if (at_sign_seen_ && authority_buffer_.empty()) return false;
            // Rewinds to one before the host text just gathered; run's ++p_ then lands on its
            // first code point, and Host reads it again.
            p_ -= static_cast<long>(authority_buffer_.size()) + 1;
            authority_buffer_.clear();
            state_ = State::Host;
            return true;
        }
        authority_buffer_.push_back(ch);
        return true;
    }

    bool host(char32_t ch) {
        // A ':' inside brackets belongs to an IPv6 address, not to a port.
        if (ch == ':' && !inside_brackets_) {
            // An empty host before a port fails for every scheme.
            if (host_buffer_.empty()) return false;
            auto parsed = parse_host(host_buffer_, !special());
            if (!parsed) return false;
            url_.host = std::move(*parsed);
            host_buffer_.clear();
            state_ = State::Port;
            return true;
        }
        if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
            back();
            if (special() && host_buffer_.empty()) return false;
            auto parsed = parse_host(host_buffer_, !special());
            if (!parsed) return false;
            url_.host = std::move(*parsed);
            host_buffer_.clear();
            state_ = State::PathStart;
            return true;
        }
        if (ch == '[') inside_brackets_ = true;
        if (ch == ']') inside_brackets_ = false;
        host_buffer_.push_back(ch);
        return true;
    }

    std::u32string in_;
    long p_ = 0;  // index of the current code point; size() is the end-of-input step
    State state_ = State::SchemeStart;
    WebUrl url_;
    std::string buffer_;               // scheme, path segment or file host, as UTF-8
    std::u32string authority_buffer_;  // user info before its "@"
    std::u32string host_buffer_;       // host before its end
    std::u32string query_buffer_;      // query before its end
    // Once set, an empty host after the user info fails.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool port_seen_ = false;
    std::uint32_t port_digits_ = 0;  // capped just past 65535
};

// Drops C0 controls and spaces at both ends and every tab, line feed and
// carriage return.
std::u32string preprocess(std::u32string in) {
    // Code points up to U+0020 are the C0 controls and the space.
    std::size_t start = 0, end = in.size();
    while (start < end && in[start] <= 0x20) ++start;
    while (end > start && in[end - 1] <= 0x20) --end;
    std::u32string out;
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out.push_back(in[i]);
    }
    return out;
}

}  // namespace

// -----------------------------------------------------------------------------
// [SECTION] Serialisation
// -----------------------------------------------------------------------------

std::string WebUrl::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    if (opaque_path) {
        out += *opaque_path;
    } else {
        // Without a host, a path starting with an empty segment would be written as "//..." and
        // read back as an authority; "/." keeps it a path.
        if (!host && path.size() > 1 && path[0].empty()) out += "/.";
        // Each segment gets its own '/', so an empty path writes nothing and a single empty
        // segment writes "/".
        for (const std::string& segment : path) out += "/" + segment;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<WebUrl> parse_web_url(std::string_view input) {
    std::optional<std::u32string> code_points = decode_utf8(input);
    if (!code_points) return std::nullopt;
    // Preprocessing runs on code points after decoding, so only C0 controls and spaces at the
    // ends, and tabs and line breaks anywhere, are removed.
    return Parser(preprocess(std::move(*code_points))).run();
}

}  // namespace pv
