/*
 * Reads JSON text in place through a cursor `i_` over the string `s_`: callers look at the next
 * byte past white space with peek_ws, then take one construct at a time, a string, a bare word, a
 * number or a piece of punctuation. Arrays and objects are walked by the caller's own loop: enter
 * and bump at the opening bracket, next_element or next_key plus colon for each entry, then the
 * closing bracket and leave, with `depth_` counted against kMaxDepth in between. skip_value and
 * read_tree take a whole value at once, the first checking form only, the second building a Value
 * tree whose nodes carry their line and column. Every error carries a position worked out from the
 * cursor, and numbers are kept as u64, i64 or f64 by their form.
 */
#include "common/json/pull.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/json/reader.h"
#include "common/utf8.h"

namespace pv::json {

namespace {

// Takes an int so that the -1 that peek_ws gives at the end of the text simply tests false.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The value of one hex digit in either case, or -1 for any other byte.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at s[i] (a byte of 0x80 or
// more), or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n;
    std::uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms and 0xF5 upward would pass
    // U+10FFFF, so they fall to the else branch.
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
    // A sequence cut off by the end of the text is not well formed.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char cc = b(i + k);
        // Each following byte must be 10xxxxxx; its low six bits extend the code point.
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong three-byte forms (E0 80 80 gives 0) and the UTF-16 surrogates D800-DFFF are
    // rejected.
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    // Overlong four-byte forms and values past U+10FFFF, such as F4 90 80 80 giving 0x110000, are
    // rejected.
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n;
}

}  // namespace

// Integers above 2^53 round to the nearest double.
double Number::as_f64() const {
    switch (kind) {
        case NumKind::U64: return static_cast<double>(u);
        case NumKind::I64: return static_cast<double>(i);
        case NumKind::F64: return d;
    }
    return d;
}

// Writes a double without an exponent, from the shortest digits to_chars gives in scientific form:
// 1.5 is "1.5e+00", digits 15 and exponent 0, so the point goes after one digit; 1e20 becomes 1
// followed by twenty zeros and ".0"; 0.001 is "1e-03", point -2, so "0.001".
std::string fixed_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (!sci.empty() && sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    // from_chars for integers takes a '-' but not a '+', so the plus of the exponent is stepped
    // over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    // The value is 0.d1d2d3... times 10^(exp + 1).
    int point = exp + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// The wording the wrong-type errors use for the number found.
std::string describe_number(const Number& n) {
    switch (n.kind) {
        case NumKind::U64: return "integer `" + std::to_string(n.u) + "`";
        case NumKind::I64: return "integer `" + std::to_string(n.i) + "`";
        case NumKind::F64: break;
    }
    return "floating point `" + fixed_float(n.d) + "`";
}

// ---------------------------------------------------------------------------
// Looking, taking and failing

int Pull::peek_ws() {
    while (i_ < s_.size()) {
        char c = s_[i_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        ++i_;
    }
    return -1;
}

static Pos position_at(std::string_view s, std::size_t index) {
    Pos p;
    p.line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < index; ++k) {
        if (s[k] == '\n') {
            ++p.line;
            line_start = k + 1;
        }
    }
    p.column = static_cast<std::uint32_t>(index - line_start);
    return p;
}

Pos Pull::pos() const { return position_at(s_, i_); }

Pos Pull::position_after(std::string_view text, std::size_t taken) { return position_at(text, taken); }

Pos Pull::tree_position(std::size_t index) {
    // Trees are read front to back, so the line count moves on from the last
    // place asked; a place before it starts again from the front.
    if (index < line_scan_) {
        line_scan_ = 0;
        line_ = 1;
        line_start_ = 0;
    }
    // Counts newlines up to but not including `index`, keeping where the last line began.
    for (; line_scan_ < index; ++line_scan_) {
        if (s_[line_scan_] == '\n') {
            ++line_;
            line_start_ = line_scan_ + 1;
        }
    }
    return Pos{line_, static_cast<std::uint32_t>(index - line_start_)};
}

Error Pull::at(std::string message, Pos pos) { return Error(json::at(std::move(message), pos)); }

// At the cursor: the column is the 1-based place of the last byte taken.
Error Pull::fail(std::string message) const { return at(std::move(message), pos()); }

// One past the cursor, held to the end of the text: the column is the 1-based place of the byte
// about to be taken.
Error Pull::fail_peek(std::string message) const {
    return at(std::move(message), position_at(s_, std::min(s_.size(), i_ + 1)));
}

// Checked before the bracket is taken, so the limit error points at that bracket; each successful
// enter needs a later leave.
Status Pull::enter() {
    if (depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
    ++depth_;
    return {};
}

// ---------------------------------------------------------------------------
// Arrays and objects

Result<bool> Pull::next_element(bool& first) {
    // Gives false at ']' without taking it, leaving that to the caller; `first` skips the comma
    // check for the first element and is cleared after.
    int c = peek_ws();
    if (c == ']') return false;
    if (c < 0) return fail_peek("EOF while parsing a list");
    if (!first) {
        if (c != ',') return fail_peek("expected `,` or `]`");
        bump();
        c = peek_ws();
        // A comma with no element after it fails rather than ending the list.
        if (c == ']') return fail_peek("trailing comma");
        if (c < 0) return fail_peek("EOF while parsing a value");
    }
    first = false;
    return true;
}

// Closes an array once the caller has read all it wants: a further element shows up as a comma and
// fails as trailing characters, or as a trailing comma when the comma is last.
Status Pull::end_array() {
    int c = peek_ws();
    if (c == ']') {
        bump();
        return {};
    }
    if (c == ',') {
        bump();
        if (peek_ws() == ']') return fail_peek("trailing comma");
        return fail_peek("trailing characters");
    }
    if (c < 0) return fail_peek("EOF while parsing a list");
    return fail_peek("trailing characters");
}

Result<bool> Pull::next_key(bool& first, std::string& key) {
    int c = peek_ws();
    // Gives false at '}' without taking it; on true the key is in `key` and the colon is still to
    // be taken.
    if (c == '}') return false;
    if (c < 0) return fail_peek("EOF while parsing an object");
    if (!first) {
        if (c != ',') return fail_peek("expected `,` or `}`");
        bump();
        c = peek_ws();
    }
    first = false;
    if (c == '"') {
        auto st = read_string(key);
        if (!st.ok()) return std::move(st).error();
        return true;
    }
    // Reached only after a comma, since a '}' before the first key returned false above.
    if (c == '}') return fail_peek("trailing comma");
    if (c < 0) return fail_peek("EOF while parsing a value");
    return fail_peek("key must be a string");
}

Status Pull::colon() {
    int c = peek_ws();
    if (c == ':') {
        bump();
        return {};
    }
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("expected `:`");
}

Status Pull::end_object() {
    int c = peek_ws();
    if (c == '}') {
        bump();
        return {};
    }
    // A comma here means the caller stopped before the object's end.
    if (c == ',') return fail_peek("trailing comma");
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("trailing characters");
}

// ---------------------------------------------------------------------------
// Strings

Status Pull::read_string(std::string& out) {
    // The cursor must be on the opening quote; read_string_body steps over it unchecked.
    out.clear();
    return read_string_body(&out);
}

Status Pull::read_hex4(std::uint16_t& out) {
    // Fewer than four bytes left: the cursor moves to the end so that the error names the end of
    // the text.
    if (s_.size() - i_ < 4) {
        i_ = s_.size();
        return fail("EOF while parsing a string");
    }
    unsigned v = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        int h = hex_value(s_[i_ + static_cast<std::size_t>(k)]);
        if (h < 0) ok = false;
        v = (v << 4) | static_cast<unsigned>(h < 0 ? 0 : h);
    }
    // All four bytes are taken before a bad digit is reported, so the error points past the
    // escape.
    i_ += 4;
    if (!ok) return fail("invalid escape");
    out = static_cast<std::uint16_t>(v);
    return {};
}

// After the backslash. `out` null: the escape is checked for form only.
Status Pull::read_escape(std::string* out) {
    if (i_ >= s_.size()) return fail("EOF while parsing a string");
    char c = s_[i_++];
    char plain = 0;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return fail("invalid escape");
    }
    if (c != 'u') {
        if (out) *out += plain;
        return {};
    }
    std::uint16_t n = 0;
    if (auto st = read_hex4(n); !st.ok()) return st;
    // With no output the escape is only checked for form, and nothing further is decoded.
    if (!out) return {};
    // A trailing surrogate with no leading one before it fails.
    if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
        pv::append_utf8(*out, n);
        return {};
    }
    // A leading surrogate: a trailing one must follow as \uXXXX.
    if (i_ >= s_.size()) return fail("EOF while parsing a string");
    // The byte that broke the pair is taken so that the error names it.
    if (s_[i_] != '\\') {
        ++i_;
        return fail("unexpected end of hex escape");
    }
    ++i_;
    if (i_ >= s_.size()) return fail("EOF while parsing a string");
    if (s_[i_] != 'u') {
        ++i_;
        return fail("unexpected end of hex escape");
    }
    ++i_;
    std::uint16_t n2 = 0;
    if (auto st = read_hex4(n2); !st.ok()) return st;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
    std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    pv::append_utf8(*out, cp);
    return {};
}

// Takes a string from its opening quote to its closing one. Runs of printable ASCII are copied in
// one append, each run stopping at a quote, a backslash, a control byte or a non-ASCII byte. With
// `out` null the string is checked and dropped, as skip_value uses it.
Status Pull::read_string_body(std::string* out) {
    ++i_;  // the opening quote
    for (;;) {
        std::size_t start = i_;
        while (i_ < s_.size()) {
            auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++i_;
        }
        if (out) out->append(s_.data() + start, i_ - start);
        // The run stopped at the end of the text: no closing quote.
        if (i_ >= s_.size()) return fail("EOF while parsing a string");
        auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"') {
            ++i_;
            return {};
        }
        if (c == '\\') {
            ++i_;
            if (auto st = read_escape(out); !st.ok()) return st;
            continue;
        }
        if (c < 0x20) {
            ++i_;
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // A non-ASCII byte must start one whole well-formed UTF-8 sequence, which is copied as it
        // stands.
        std::size_t n = utf8_sequence(s_, i_);
        if (n == 0) {
            ++i_;
            return fail("invalid unicode code point");
        }
        if (out) out->append(s_.data() + i_, n);
        i_ += n;
    }
}

// ---------------------------------------------------------------------------
// Words and numbers

Status Pull::read_word(std::string_view word) {
    // Byte by byte; a wrong byte is taken before failing so that the error names it: "nul" at the
    // end fails as EOF, "nil" as "expected ident".
    for (char expected : word) {
        if (i_ >= s_.size()) return fail("EOF while parsing a value");
        if (s_[i_++] != expected) return fail("expected ident");
    }
    return {};
}

Result<bool> Pull::take_null() {
    // Only a value starting with 'n' is taken; any other is left for the caller, and "nil" fails
    // rather than giving false.
    if (peek_ws() != 'n') return false;
    if (auto st = read_word("null"); !st.ok()) return std::move(st).error();
    return true;
}

Result<Number> Pull::read_number() { return number(true); }

// Takes a number by the JSON grammar: an optional '-', then 0 alone or 1-9 and more digits, an
// optional fraction and an optional exponent. With `convert` false, as skip_value asks, the float
// conversion and its range check are skipped.
Result<Number> Pull::number(bool convert) {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        bump();
    }
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    char first = s_[i_++];
    std::uint64_t significand = 0;
    bool integer_overflow = false;
    if (first == '0') {
        // A leading zero may not be followed by a digit: "01" fails.
        if (is_digit(peek())) return fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            if (!integer_overflow) {
                // Tests whether significand * 10 + digit would pass 2^64 - 1; from then on digits
                // are only taken and the number becomes a float, as 18446744073709551616 does.
                if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                    integer_overflow = true;
                else
                    significand = significand * 10 + digit;
            }
            bump();
        }
    } else {
        return fail("invalid number");
    }
    bool is_float = integer_overflow;
    if (peek() == '.') {
        is_float = true;
        bump();
        // A point needs a digit after it: "1." fails.
        if (!is_digit(peek())) {
            if (peek() < 0) return fail_peek("EOF while parsing a value");
            return fail_peek("invalid number");
        }
        while (is_digit(peek())) bump();
    }
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        bump();
        if (peek() == '+' || peek() == '-') bump();
        if (i_ >= s_.size()) return fail("EOF while parsing a value");
        if (!is_digit(s_[i_++])) return fail("invalid number");
        while (is_digit(peek())) bump();
    }
    Number n;
    if (!is_float) {
        if (!negative) {
            n.kind = NumKind::U64;
            n.u = significand;
            return n;
        }
        // Unsigned negation wraps: for -5 it gives 2^64 - 5, which casts to -5. The result is
        // negative for magnitudes 1 to 2^63, the last being the smallest 64-bit integer; -0 and
        // larger magnitudes go on as floats.
        auto neg = static_cast<std::int64_t>(0 - significand);
        if (neg < 0) {
            n.kind = NumKind::I64;
            n.i = neg;
            return n;
        }
        // -0, or below the smallest 64-bit integer: a float.
    }
    n.kind = NumKind::F64;
    if (!convert) return n;
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    double d = 0;
    // The whole lexeme, sign included, is parsed at once.
    auto res = std::from_chars(b, e, d);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars says this for both ends; strtod tells them apart.
        std::string lexeme(b, e);
        d = std::strtod(lexeme.c_str(), nullptr);
    }
    // A value beyond the double range, such as 1e400, fails here.
    if (std::isinf(d)) return fail("number out of range");
    n.d = d;
    return n;
}

// ---------------------------------------------------------------------------
// Whole values

Status Pull::skip_value() {
    // The open arrays and objects, innermost last: a loop, not recursion.
    std::string open;
    // `open` holds a bracket for each array or object still open; each pass reads one scalar or
    // one opening bracket, then, after a finished value, closes whatever ends there.
    for (;;) {
        int c = peek_ws();
        bool value_done = true;
        switch (c) {
            case -1: return fail_peek("EOF while parsing a value");
            case '[':
                bump();
                // An empty array is a finished value at once.
                if (peek_ws() == ']') {
                    bump();
                } else {
                    open += '[';
                    value_done = false;
                }
                break;
            case '{':
                bump();
                if (peek_ws() == '}') {
                    bump();
                } else {
                    // A non-empty object: its first key and colon are taken here, so the next pass
                    // reads that key's value.
                    open += '{';
                    int k = peek_ws();
                    if (k != '"')
                        return fail_peek(k < 0 ? "EOF while parsing an object" : "key must be a string");
                    if (auto st = read_string_body(nullptr); !st.ok()) return st;
                    if (auto st = colon(); !st.ok()) return st;
                    value_done = false;
                }
                break;
            case '"':
                if (auto st = read_string_body(nullptr); !st.ok()) return st;
                break;
            case 'n':
                if (auto st = read_word("null"); !st.ok()) return st;
                break;
            case 't':
                if (auto st = read_word("true"); !st.ok()) return st;
                break;
            case 'f':
                if (auto st = read_word("false"); !st.ok()) return st;
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    // Checked for form only: a float beyond the range is still well-formed.
                    auto n = number(false);
                    if (!n.ok()) return std::move(n).error();
                    break;
                }
                return fail_peek("expected value");
        }
        // An opening bracket was just taken: its first element comes next.
        if (!value_done) continue;
        // After a value: close what ends here, or move to the next element.
        for (;;) {
            // Nothing left open: the value asked for is complete.
            if (open.empty()) return {};
            const char top = open.back();
            const char close = top == '[' ? ']' : '}';
            int k = peek_ws();
            if (k == close) {
                bump();
                open.pop_back();
                continue;
            }
            if (k < 0)
                return fail_peek(top == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            if (k != ',') return fail_peek(top == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            bump();
            k = peek_ws();
            if (k == close) return fail_peek("trailing comma");
            // In an object the next key and its colon are taken, so the next pass reads a value.
            if (top == '{') {
                if (k != '"') return fail_peek(k < 0 ? "EOF while parsing a value" : "key must be a string");
                if (auto st = read_string_body(nullptr); !st.ok()) return st;
                if (auto st = colon(); !st.ok()) return st;
            }
            break;
        }
    }
}

Status Pull::read_tree(Value& out) { return read_tree_at(out); }

// Builds a Value recursively, with enter bounding the depth. Each node gets the line and column of
// its first byte from the cached line count, since peek_ws has already stepped over white space.
Status Pull::read_tree_at(Value& out) {
    int c = peek_ws();
    Pos start = tree_position(std::min(s_.size(), i_ + 1));
    switch (c) {
        case -1: return fail_peek("EOF while parsing a value");
        case '[': {
            if (auto st = enter(); !st.ok()) return st;
            bump();
            std::vector<Value> items;
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more.ok()) return std::move(more).error();
                if (!*more) break;
                Value item;
                if (auto st = read_tree_at(item); !st.ok()) return st;
                items.push_back(std::move(item));
            }
            // next_element stopped on ']' without taking it.
            bump();
            leave();
            out = Value::array(std::move(items));
            break;
        }
        case '{': {
            if (auto st = enter(); !st.ok()) return st;
            bump();
            std::vector<Member> members;
            bool first = true;
            std::string key;
            for (;;) {
                Pos key_pos = tree_position(std::min(s_.size(), i_ + 1));
                auto more = next_key(first, key);
                if (!more.ok()) return std::move(more).error();
                if (!*more) break;
                if (auto st = colon(); !st.ok()) return st;
                Member m;
                m.key = key;
                // The key's place is kept so that errors about a key can point at it.
                m.key_pos = key_pos;
                if (auto st = read_tree_at(m.value); !st.ok()) return st;
                members.push_back(std::move(m));
            }
            // next_key stopped on '}' without taking it.
            bump();
            leave();
            out = Value::object(std::move(members));
            break;
        }
        case '"': {
            std::string s;
            if (auto st = read_string(s); !st.ok()) return st;
            out = Value::string(std::move(s));
            break;
        }
        case 'n':
            if (auto st = read_word("null"); !st.ok()) return st;
            out = Value();
            break;
        case 't':
            if (auto st = read_word("true"); !st.ok()) return st;
            out = Value::boolean(true);
            break;
        case 'f':
            if (auto st = read_word("false"); !st.ok()) return st;
            out = Value::boolean(false);
            break;
        default: {
            if (c != '-' && !is_digit(c)) return fail_peek("expected value");
            auto n = read_number();
            if (!n.ok()) return std::move(n).error();
            switch (n->kind) {
                case NumKind::U64: out = Value::u64(n->u); break;
                case NumKind::I64: out = Value::i64(n->i); break;
                case NumKind::F64: out = Value::f64(n->d); break;
            }
        }
    }
    out.set_pos(start);
    return {};
}

// Reported at the cursor, which stands after the value found.
Error Pull::invalid_type_found(std::string_view found, std::string_view expected) const {
    return fail("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

// Takes the value found so that the error can describe it and points after it; for '[' and '{'
// nothing is taken. A malformed value gives its own syntax error instead.
Error Pull::invalid_type(std::string_view expected) {
    int c = peek_ws();
    std::string found;
    switch (c) {
        case -1: return fail_peek("EOF while parsing a value");
        case 'n':
            if (auto st = read_word("null"); !st.ok()) return std::move(st).error();
            found = "null";
            break;
        case 't':
            if (auto st = read_word("true"); !st.ok()) return std::move(st).error();
            found = "boolean `true`";
            break;
        case 'f':
            if (auto st = read_word("false"); !st.ok()) return std::move(st).error();
            found = "boolean `false`";
            break;
        case '"': {
            std::string s;
            if (auto st = read_string(s); !st.ok()) return std::move(st).error();
            found = describe(Value::string(std::move(s)), true);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (c != '-' && !is_digit(c)) return fail_peek("expected value");
            auto n = read_number();
            if (!n.ok()) return std::move(n).error();
            found = describe_number(*n);
        }
    }
    return invalid_type_found(found, expected);
}

Status Pull::finish() {
    // After the top value only white space may remain.
    if (peek_ws() >= 0) return fail_peek("trailing characters");
    return {};
}

}  // namespace pv::json
