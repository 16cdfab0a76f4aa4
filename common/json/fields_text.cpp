// The text rules of the field tables: records and values read straight from
// JSON text by the pull reader, in reading order, failing on the first fault.
#include <cmath>
#include <vector>

#include "common/json/fields.h"

namespace pv::json {

// Anything but an opening quote goes to invalid_type, which takes the value found so that the
// error can name it, e.g. "invalid type: integer `5`, expected a string".
Status TextRule<std::string>::read(Pull& p, std::string& out, const ReadOptions&) {
    if (p.peek_ws() != '"') return p.invalid_type("a string");
    return p.read_string(out);
}

// Only a leading 't' or 'f' tries the word, spelled out in full by read_word, so "tru" fails as a
// malformed word rather than as the wrong type; `out` changes only once the whole word is taken.
Status TextRule<bool>::read(Pull& p, bool& out, const ReadOptions&) {
    int c = p.peek_ws();
    if (c == 't' || c == 'f') {
        if (auto st = p.read_word(c == 't' ? "true" : "false"); !st.ok()) return st;
        out = c == 't';
        return {};
    }
    return p.invalid_type("a boolean");
}

// A JSON number starts with '-' or a digit; peek_ws gives -1 at the end of the text, which is
// neither.
static bool number_next(int c) { return c == '-' || (c >= '0' && c <= '9'); }

Status TextRule<double>::read(Pull& p, double& out, const ReadOptions&) {
    if (!number_next(p.peek_ws())) return p.invalid_type("f64");
    auto n = p.read_number();
    if (!n.ok()) return std::move(n).error();
    // Integers are accepted too: as_f64 turns the U64 and I64 kinds into a double.
    out = n->as_f64();
    return {};
}

Status TextRule<float>::read(Pull& p, float& out, const ReadOptions&) {
    if (!number_next(p.peek_ws())) return p.invalid_type("f32");
    auto n = p.read_number();
    if (!n.ok()) return std::move(n).error();
    // A value finite as a double can still overflow a float: 1e39 becomes infinity here and fails.
    auto f = static_cast<float>(n->as_f64());
    if (std::isinf(f)) return p.fail("number out of range");
    out = f;
    return {};
}

Status read_integer_text(Pull& p, std::int64_t min, std::uint64_t max, std::string_view type_name,
                         std::uint64_t& bits) {
    if (!number_next(p.peek_ws())) return p.invalid_type(type_name);
    auto n = p.read_number();
    if (!n.ok()) return std::move(n).error();
    auto out_of_range = [&](std::string shown) {
        return p.fail("invalid value: integer `" + shown + "`, expected " + std::string(type_name));
    };
    // number() makes I64 only for negative values and U64 only for non-negative ones, so U64 needs
    // only the upper check and I64 only the lower: for u8, 300 fails as above 255, for i8, -129
    // fails below -128, and -5 is stored as its two's-complement bits and cast back by the caller.
    switch (n->kind) {
        // The F64 kind covers a fraction, an exponent, -0 and integers beyond 64 bits, all of
        // which fail as the wrong type, e.g. "invalid type: floating point `1.5`, expected u32".
        case NumKind::F64: return p.invalid_type_found(describe_number(*n), type_name);
        case NumKind::U64:
            if (n->u > max) return out_of_range(std::to_string(n->u));
            bits = n->u;
            return {};
        case NumKind::I64:
            if (n->i < min) return out_of_range(std::to_string(n->i));
            bits = static_cast<std::uint64_t>(n->i);
            return {};
    }
    return {};
}

Result<bool> open_array(Pull& p) {
    // Nothing is taken when the next value is no array; enter() counts the depth before the
    // bracket is taken, and the caller must balance it with leave() after closing.
    if (p.peek_ws() != '[') return false;
    if (auto st = p.enter(); !st.ok()) return std::move(st).error();
    p.bump();
    return true;
}

Result<bool> open_object(Pull& p) {
    if (p.peek_ws() != '{') return false;
    if (auto st = p.enter(); !st.ok()) return std::move(st).error();
    p.bump();
    return true;
}

Result<std::size_t> read_word_text(Pull& p, std::span<const std::string_view> words, int fallback) {
    // With `fallback` at 0 or more, an unknown word maps to that index instead of failing.
    auto match = [&](const std::string& word) -> Result<std::size_t> {
        int i = find_word(word, words);
        if (i >= 0) return static_cast<std::size_t>(i);
        if (fallback >= 0) return static_cast<std::size_t>(fallback);
        return p.fail(unknown_variant_text(word, words));
    };
    int c = p.peek_ws();
    std::string word;
    if (c == '"') {
        if (auto st = p.read_string(word); !st.ok()) return std::move(st).error();
        return match(word);
    }
    // Neither a string nor an object: no form of a word fits.
    if (c != '{') return p.fail_peek(c < 0 ? "EOF while parsing a value" : "expected value");
    if (auto st = p.enter(); !st.ok()) return std::move(st).error();
    p.bump();
    c = p.peek_ws();
    if (c != '"') {
        if (c < 0) return p.fail_peek("EOF while parsing a value");
        // An empty object gives "expected value"; a key that is no string fails as in any object.
        return p.fail_peek(c == '}' ? "expected value" : "key must be a string");
    }
    if (auto st = p.read_string(word); !st.ok()) return std::move(st).error();
    // The word is checked before the colon, so an unknown word fails at its own key.
    auto idx = match(word);
    if (!idx.ok()) return idx;
    if (auto st = p.colon(); !st.ok()) return std::move(st).error();
    auto null = p.take_null();
    if (!null.ok()) return std::move(null).error();
    // The single key's value must be null; anything else is taken and described, e.g. "invalid
    // type: integer `1`, expected unit".
    if (!*null) return p.invalid_type("unit");
    c = p.peek_ws();
    // Only one key is allowed: a comma here fails with "expected value".
    if (c != '}') return p.fail_peek(c < 0 ? "EOF while parsing an object" : "expected value");
    p.bump();
    p.leave();
    return idx;
}

namespace {

// Finds a key's row, starting after the row matched last and wrapping round, so keys that come in
// table order match on their first comparison: with rows a, b, c and keys b then c, the hint after
// b is 2 and c is found at once. Gives -1 when no row has the key.
int match_key(std::string_view key, std::span<const FieldRule> fields, std::size_t& hint) {
    const std::size_t n = fields.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = hint + k;
        if (i >= n) i -= n;
        if (fields[i].key == key) {
            hint = i + 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An optional row given null leaves the member as it was on entry. Rows built without a text
// reader, such as custom rows, read the value into a tree and then by their value reader.
Status read_field(Pull& p, const FieldRule& f, void* record, const ReadOptions& o) {
    if (f.need == Need::optional) {
        auto null = p.take_null();
        if (!null.ok()) return std::move(null).error();
        if (*null) return {};
    }
    if (f.read_text) return f.read_text(p, record, o);
    Value v;
    if (auto st = p.read_tree(v); !st.ok()) return st;
    return f.read(v, record, o);
}

// Gives "1 element" or, for any other count, e.g. "3 elements".
std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

}  // namespace

Status read_record_text(Pull& p, std::string_view name, std::span<const FieldRule> fields, bool needs_all,
                        void* record, const ReadOptions& o) {
    int c = p.peek_ws();
    if (c == '{') {
        if (auto st = p.enter(); !st.ok()) return st;
        p.bump();
        // One flag per row: it catches a known key given twice and, once the object is closed, the
        // required rows never given.
        std::vector<bool> seen(fields.size(), false);
        std::size_t hint = 0;
        bool first = true;
        std::string key;
        for (;;) {
            auto more = p.next_key(first, key);
            if (!more.ok()) return std::move(more).error();
            if (!*more) break;
            int idx = match_key(key, fields, hint);
            if (idx < 0) {
                // A key no row knows: its value is taken, checked for form only, and dropped.
                if (auto st = p.colon(); !st.ok()) return st;
                if (auto st = p.skip_value(); !st.ok()) return st;
                continue;
            }
            auto i = static_cast<std::size_t>(idx);
            // A known key given a second time fails at once, at the end of that key.
            if (seen[i]) return p.fail("duplicate field `" + key + "`");
            seen[i] = true;
            if (auto st = p.colon(); !st.ok()) return st;
            if (auto st = read_field(p, fields[i], record, o); !st.ok()) return st;
        }
        // next_key stopped on the closing brace without taking it.
        p.bump();
        p.leave();
        // Checked only after the whole object is read, in row order: the first required row not
        // seen fails, while defaulted and optional rows keep their values from entry.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && fields[i].need == Need::required)
                return p.fail("missing field `" + std::string(fields[i].key) + "`");
        return {};
    }
    if (c == '[') {
        if (auto st = p.enter(); !st.ok()) return st;
        p.bump();
        bool first = true;
        // Elements fill rows by position: element 0 the first row, element 1 the second, and so
        // on.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto more = p.next_element(first);
            if (!more.ok()) return std::move(more).error();
            if (!*more) {
                // A record with required keys fails on a short array; one
                // with defaults gives the rest their defaults.
                bool short_fails = needs_all;
                // With rows (a required, b defaulted): [1] stops at i = 1, finds no required row
                // left and keeps b's default; [] stops at i = 0 and fails with "invalid length 0,
                // expected struct X with 2 elements".
                for (std::size_t k = i; k < fields.size() && !short_fails; ++k)
                    short_fails = fields[k].need == Need::required;
                if (short_fails)
                    return p.fail("invalid length " + std::to_string(i) + ", expected " + std::string(name) +
                                  " with " + elements(fields.size()));
                break;
            }
            if (auto st = read_field(p, fields[i], record, o); !st.ok()) return st;
        }
        // An element beyond the last row is never read: end_array then sees its comma and fails.
        if (auto st = p.end_array(); !st.ok()) return st;
        p.leave();
        return {};
    }
    // Neither form: the found value is described against the record's name, e.g. "expected struct
    // Agent".
    return p.invalid_type(name);
}

}  // namespace pv::json
