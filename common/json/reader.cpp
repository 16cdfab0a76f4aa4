/*
 * Parses a whole JSON text into a Value tree by recursive descent, recording for each value the
 * line and column where it began. parse_prefix runs a Parser over the leading value and reports
 * how many bytes it used; check_trailing then rejects any byte other than white space after that
 * point, and parse chains the two. The Parser keeps one message and position in err_ and err_pos_,
 * and each read method returns false up the call chain, so value_at_front builds the single error.
 * String bytes are checked as UTF-8 by utf8_len, which valid_utf8 also uses, and each number is
 * stored in the first of unsigned, signed or float form that holds it.
 */
#include "common/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/utf8.h"

namespace pv::json {

namespace {

// Decodes one UTF-8 sequence starting at s[i]; returns its length, or 0 when
// the bytes are not a well-formed sequence.
std::size_t utf8_len(std::string_view s, std::size_t i) {
    // Bytes are read as unsigned so the comparisons against 0x80 and above hold whatever the
    // signedness of char.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 fall to the else branch, since they could only start an overlong
    // two-byte form. Example: C3 A9 gives cp = (0x03 << 6) | 0x29 = 0xE9 and length 2.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed rather than reading past the
    // view.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char cc = b(i + k);
        // Each continuation byte must have the form 10xxxxxx; its low six bits are shifted into
        // cp.
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong three-byte forms and UTF-16 surrogate code points; E0 80 80, for instance,
    // decodes to 0 and fails.
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    // A four-byte form must land in U+10000 to U+10FFFF; anything below it is overlong.
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n;
}

// Whether a well-formed number that from_chars found out of range is too
// large (rather than too small): from_chars reports both alike. The number's
// size is the power of ten of its first significant digit plus its exponent;
// only values near 1e308 or 1e-324 get here, so its sign decides.
bool overflows(std::string_view lex) {
    // magnitude is the power of ten of the first significant digit. Example: "12e307" gives
    // int_digits 2, magnitude 1 and exponent 307, so the sum 308 means overflow; "1e-400" gives 0
    // + -400, so underflow.
    std::size_t i = lex[0] == '-' ? 1 : 0;
    std::int64_t magnitude = 0;
    std::size_t int_digits = 0;
    while (i < lex.size() && lex[i] >= '0' && lex[i] <= '9') ++int_digits, ++i;
    // lex[i - int_digits] is the first integer digit. "0.0001e-330" instead takes the fraction
    // branch: magnitude -1, then -4 after three zeros.
    if (lex[i - int_digits] != '0') {
        magnitude = static_cast<std::int64_t>(int_digits) - 1;
    } else if (i < lex.size() && lex[i] == '.') {
        // "0.000ddd": the first significant digit follows the zeros.
        ++i;
        magnitude = -1;
        while (i < lex.size() && lex[i] == '0') --magnitude, ++i;
    }
    while (i < lex.size() && lex[i] != 'e' && lex[i] != 'E') ++i;
    std::int64_t exponent = 0;
    if (i < lex.size()) {
        ++i;
        bool minus = lex[i] == '-';
        if (lex[i] == '-' || lex[i] == '+') ++i;
        constexpr std::int64_t kCap = 1'000'000'000;  // far past any double, and no overflow
        // Clamping at every step keeps exponent * 10 + 9 well inside the int64 range however many
        // digits follow.
        for (; i < lex.size(); ++i) exponent = std::min(exponent * 10 + (lex[i] - '0'), kCap);
        if (minus) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

// The cursor i_ only moves forward. Nesting depth is passed down through the calls, not stored in
// the Parser.
class Parser {
public:
    Parser(std::string_view text, const ParseOptions& opts) : s_(text), max_depth_(opts.max_depth) {}

    // Leaves the cursor just after the value; the caller decides what may follow it.
    Result<Value> value_at_front() {
        skip_ws();
        Value v;
        if (!read_value(v, 0)) return Error(at(err_, err_pos_));
        return v;
    }

    // After value_at_front this is the number of bytes consumed, which parse_prefix reports as the
    // end of the value.
    std::size_t offset() const { return i_; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    // Only skip_ws moves line_ and line_start_. A raw line feed inside a string is rejected as a
    // control character, so white space is the only place one can appear.
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    int max_depth_;
    std::string err_;
    Pos err_pos_;

    bool eof() const { return i_ >= s_.size(); }
    // Not bounds-checked: callers test eof() before calling it.
    char peek() const { return s_[i_]; }

    // Position of the byte at the cursor (the byte counts as read).
    Pos here() const { return {line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)}; }
    // Position at the end of the text: the last byte read.
    Pos end_pos() const { return {line_, static_cast<std::uint32_t>(i_ - line_start_)}; }

    bool fail(const char* msg) {
        err_ = msg;
        err_pos_ = here();
        return false;
    }
    bool fail_eof(const char* msg) {
        err_ = msg;
        err_pos_ = end_pos();
        return false;
    }

    // Only a line feed starts a new line, so a CR LF pair counts as one line and the carriage
    // return is an ordinary blank.
    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else if (c == '\n') {
                ++i_;
                ++line_;
                line_start_ = i_;
            } else {
                break;
            }
        }
    }

    // depth is the number of enclosing containers. Containers receive depth + 1 and check it
    // against max_depth_, so with max_depth_ 2 the third nested bracket fails.
    bool read_value(Value& out, int depth) {
        if (eof()) return fail_eof("EOF while parsing a value");
        // Taken before anything is read, so set_pos records where the value began, such as a
        // string's opening quote.
        Pos start = here();
        char c = peek();
        bool ok;
        switch (c) {
            case '{': ok = read_object(out, depth + 1); break;
            case '[': ok = read_array(out, depth + 1); break;
            case '"': {
                std::string str;
                ok = read_string(str);
                if (ok) out = Value::string(std::move(str));
                break;
            }
            case 't': ok = read_literal("true") && (out = Value::boolean(true), true); break;
            case 'f': ok = read_literal("false") && (out = Value::boolean(false), true); break;
            case 'n': ok = read_literal("null") && (out = Value(), true); break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    ok = read_number(out);
                } else {
                    return fail("expected value");
                }
        }
        if (ok) out.set_pos(start);
        return ok;
    }

    // Compared byte by byte: "nul" at the end of the text fails as EOF, and "nulx" fails with
    // "expected ident" at the x.
    bool read_literal(std::string_view word) {
        for (char w : word) {
            if (eof()) return fail_eof("EOF while parsing a value");
            if (peek() != w) return fail("expected ident");
            ++i_;
        }
        return true;
    }

    bool read_number(Value& out) {
        std::size_t start = i_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++i_;
            if (eof()) return fail_eof("EOF while parsing a value");
        }
        if (peek() == '0') {
            ++i_;
            // A leading zero may not be followed by another digit, so "01" fails at the 1.
            if (!eof() && peek() >= '0' && peek() <= '9') return fail("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            while (!eof() && peek() >= '0' && peek() <= '9') ++i_;
        } else {
            return fail("invalid number");
        }
        bool integral = true;
        if (!eof() && peek() == '.') {
            integral = false;
            ++i_;
            if (eof()) return fail_eof("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number");
            while (!eof() && peek() >= '0' && peek() <= '9') ++i_;
        }
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++i_;
            if (!eof() && (peek() == '+' || peek() == '-')) ++i_;
            if (eof()) return fail_eof("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number");
            while (!eof() && peek() >= '0' && peek() <= '9') ++i_;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + i_;
        // Integers try the exact 64-bit forms first. from_chars fails on a value out of range, and
        // the number then falls through to a double: 18446744073709551616 becomes a float.
        if (integral) {
            if (!negative) {
                std::uint64_t u = 0;
                auto r = std::from_chars(first, last, u);
                if (r.ec == std::errc() && r.ptr == last) {
                    out = Value::u64(u);
                    return true;
                }
            } else {
                std::int64_t n = 0;
                auto r = std::from_chars(first, last, n);
                if (r.ec == std::errc() && r.ptr == last) {
                    // A negative text that reads as 0, such as "-0", is stored as unsigned 0.
                    out = n == 0 ? Value::u64(0) : Value::i64(n);
                    return true;
                }
            }
        }
        double d = 0;
        auto r = std::from_chars(first, last, d);
        // from_chars reports 1e400 and 1e-400 alike; overflows tells them apart. An underflow
        // keeps its sign as plus or minus 0.0.
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow has no double.
            if (overflows(std::string_view(first, last - first))) return fail("number out of range");
            out = Value::f64(negative ? -0.0 : 0.0);
            return true;
        }
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) return fail("number out of range");
        out = Value::f64(d);
        return true;
    }

    // Reads exactly four hex digits, case-insensitive, so "00e9" gives 0xE9. It returns -1 after
    // recording the failure, so callers only pass false along.
    int hex4(std::uint32_t& cp) {
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            if (eof()) return fail_eof("EOF while parsing a string"), -1;
            char c = peek();
            std::uint32_t d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return fail("invalid escape"), -1;
            cp = cp * 16 + d;
            ++i_;
        }
        return 0;
    }

    // Bytes from the cursor up to the string's closing quote (or the end of
    // the text), stepping over escapes: an upper bound of what is left to
    // decode, since no escape decodes to more bytes than it takes.
    std::size_t raw_length_left() const {
        for (std::size_t k = i_;;) {
            const void* q = std::memchr(s_.data() + k, '"', s_.size() - k);
            // When no quote follows, the rest of the text is the bound.
            if (!q) return s_.size() - i_;
            std::size_t quote = static_cast<const char*>(q) - s_.data();
            // The quote closes the string unless an odd run of backslashes
            // escapes it.
            std::size_t backslashes = 0;
            while (quote - backslashes > i_ && s_[quote - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return quote - i_;
            k = quote + 1;
        }
    }

    // The cursor is on the opening quote; on success it ends just past the closing one. Text is
    // appended to out, which is not cleared first.
    bool read_string(std::string& out) {
        ++i_;  // opening quote
        bool reserved = false;
        for (;;) {
            std::size_t run = i_;
            // Plain ASCII runs are copied with one append each; the loop stops at anything needing
            // a closer look.
            while (i_ < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++i_;
            }
            out.append(s_.data() + run, i_ - run);
            if (eof()) return fail_eof("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++i_;
                return true;
            }
            // A string that goes on past its first escape or non-ASCII
            // character is sized once, not grown piece by piece: a long
            // pasted text would otherwise be copied over and over.
            if (!reserved) {
                reserved = true;
                out.reserve(out.size() + raw_length_left());
            }
            // Raw bytes below 0x20, including tab and line feed, are refused; they must be
            // escaped.
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                // A non-ASCII byte is copied unchanged, but only after its whole sequence passes
                // utf8_len.
                std::size_t n = utf8_len(s_, i_);
                if (n == 0) return fail("invalid unicode code point");
                out.append(s_.data() + i_, n);
                i_ += n;
                continue;
            }
            // An escape.
            ++i_;
            if (eof()) return fail_eof("EOF while parsing a string");
            char e = peek();
            ++i_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (hex4(cp) < 0) return false;
                    // A trailing surrogate with no leading one before it cannot form a code point.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (eof()) return fail_eof("EOF while parsing a string");
                        if (peek() != '\\' || i_ + 1 >= s_.size() || s_[i_ + 1] != 'u')
                            return fail("lone leading surrogate in hex escape");
                        i_ += 2;
                        std::uint32_t lo;
                        if (hex4(lo) < 0) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    pv::append_utf8(out, cp);
                    break;
                }
                // Stepping back makes the error point at the escape letter itself.
                default: --i_; return fail("invalid escape");
            }
        }
    }

    bool read_array(Value& out, int depth) {
        // Checked before the bracket is taken, so the error points at the bracket that goes past
        // the limit.
        if (depth > max_depth_) return fail("recursion limit exceeded");
        ++i_;
        std::vector<Value> items;
        skip_ws();
        if (eof()) return fail_eof("EOF while parsing a list");
        if (peek() == ']') {
            ++i_;
            out = Value::array(std::move(items));
            return true;
        }
        for (;;) {
            Value item;
            if (!read_value(item, depth)) return false;
            items.push_back(std::move(item));
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                ++i_;
                break;
            }
            if (c != ',') return fail("expected `,` or `]`");
            ++i_;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing a value");
            // The comma has been taken, so a trailing comma is reported at the closing bracket
            // that follows it.
            if (peek() == ']') return fail("trailing comma");
        }
        out = Value::array(std::move(items));
        return true;
    }

    bool read_object(Value& out, int depth) {
        if (depth > max_depth_) return fail("recursion limit exceeded");
        ++i_;
        std::vector<Member> members;
        skip_ws();
        if (eof()) return fail_eof("EOF while parsing an object");
        if (peek() == '}') {
            ++i_;
            out = Value::object(std::move(members));
            return true;
        }
        for (;;) {
            if (eof()) return fail_eof("EOF while parsing an object");
            if (peek() != '"') return fail("key must be a string");
            Member m;
            // key_pos records the position of the key's opening quote.
            m.key_pos = here();
            if (!read_string(m.key)) return false;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing an object");
            if (peek() != ':') return fail("expected `:`");
            ++i_;
            skip_ws();
            if (!read_value(m.value, depth)) return false;
            // Members are kept in text order, and this loop does no duplicate-key check.
            members.push_back(std::move(m));
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing an object");
            char c = peek();
            if (c == '}') {
                ++i_;
                break;
            }
            if (c != ',') return fail("expected `,` or `}`");
            ++i_;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing a value");
            if (peek() == '}') return fail("trailing comma");
        }
        out = Value::object(std::move(members));
        return true;
    }
};

}  // namespace

std::string at(std::string message, Pos pos) {
    message += " at line ";
    message += std::to_string(pos.line);
    message += " column ";
    message += std::to_string(pos.column);
    return message;
}

Pos position_of(std::string_view text, std::size_t offset) {
    Pos p{1, 0};
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    p.column = static_cast<std::uint32_t>(offset - line_start + 1);
    return p;
}

// The text after the value is not examined here; the returned end lets the caller check or use it.
Result<Prefix> parse_prefix(std::string_view text, const ParseOptions& opts) {
    Parser p(text, opts);
    auto v = p.value_at_front();
    if (!v.ok()) return std::move(v).error();
    return Prefix{std::move(v).value(), p.offset()};
}

// The first byte after end that is not white space fails at its own position, counted from the
// start of the text.
Status check_trailing(std::string_view text, std::size_t end) {
    for (std::size_t i = end; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        return Error(at("trailing characters", position_of(text, i)));
    }
    return {};
}

Result<Value> parse(std::string_view text, const ParseOptions& opts) {
    auto pre = PV_TRY(parse_prefix(text, opts));
    PV_TRY(check_trailing(text, pre.end));
    return std::move(pre.value);
}

// Stops at the first malformed sequence; an empty string passes.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace pv::json
