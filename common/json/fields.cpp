/*
 * Reads JSON values into records through tables of field rules and builds the error texts those
 * reads report. read_record sends an object to walk_members, which matches keys to fields, applies
 * the duplicate policy and reports required fields left out. It sends an array to walk_elements,
 * which reads elements by position and checks the length. Each field rule's read fills its own
 * part of the untyped record. The TypeRule reads and read_integer check a single value's kind and
 * range. ReadOptions decide positions in messages, echoing of strings, duplicates, which fault is
 * reported and how strict arrays are.
 */
#include "common/json/fields.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "common/json/reader.h"

namespace pv::json {

// ---------------------------------------------------------------------------
// Error texts

Error located(std::string message, Pos pos, const ReadOptions& o) {
    if (o.positions && pos.line != 0) return Error(at(std::move(message), pos));
    return Error(std::move(message));
}

Error invalid_type(const Value& found, std::string_view expected, const ReadOptions& o) {
    std::string msg = "invalid type: ";
    msg += describe(found, o.echo_strings);
    msg += ", expected ";
    msg += expected;
    return located(std::move(msg), found.pos(), o);
}

Error missing_field(std::string_view key) { return Error("missing field `" + std::string(key) + "`"); }

Error missing_field(std::string_view key, Pos object, const ReadOptions& o) {
    return located("missing field `" + std::string(key) + "`", object, o);
}

Error duplicate_field(std::string_view key) { return Error("duplicate field `" + std::string(key) + "`"); }

Error duplicate_field(std::string_view key, Pos key_pos, const ReadOptions& o) {
    return located("duplicate field `" + std::string(key) + "`", key_pos, o);
}

std::string expected_words(std::span<const std::string_view> words) {
    auto q = [](std::string_view w) { return "`" + std::string(w) + "`"; };
    // One word gives `a`, two give `a` or `b`, three give one of `a`, `b`, `c`.
    if (words.empty()) return "no variant";
    if (words.size() == 1) return q(words[0]);
    if (words.size() == 2) return q(words[0]) + " or " + q(words[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ", ";
        out += q(words[i]);
    }
    return out;
}

std::string escape_controls(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (char ch : word) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
            continue;
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out;
}

std::string unknown_variant_text(std::string_view word, std::span<const std::string_view> words) {
    return "unknown variant `" + escape_controls(word) + "`, expected " + expected_words(words);
}

bool plain_word(std::string_view word) {
    return word.size() <= kMaxShownWordBytes && std::all_of(word.begin(), word.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-';
           });
}

// Without echo_strings only short words of lower-case letters, dots, underscores and hyphens are
// shown; "Secret!" shows as <7 bytes>.
std::string shown_word(std::string_view word, const ReadOptions& o) {
    if (o.echo_strings) return escape_controls(word);
    if (plain_word(word)) return std::string(word);
    return "<" + std::to_string(word.size()) + " bytes>";
}

Error unknown_variant(std::string_view word, std::span<const std::string_view> words, const ReadOptions& o,
                      Pos pos) {
    return located("unknown variant `" + shown_word(word, o) + "`, expected " + expected_words(words), pos,
                   o);
}

// ---------------------------------------------------------------------------
// Type rules

Status TypeRule<std::string>::read(const Value& v, std::string& out, const ReadOptions& o) {
    if (!v.is_string()) return invalid_type(v, "a string", o);
    out = v.as_string();
    return {};
}

Status TypeRule<bool>::read(const Value& v, bool& out, const ReadOptions& o) {
    if (!v.is_bool()) return invalid_type(v, "a boolean", o);
    out = v.as_bool();
    return {};
}

Status TypeRule<double>::read(const Value& v, double& out, const ReadOptions& o) {
    // Every numeric kind is accepted, integers included, through as_f64.
    if (!v.is_number()) return invalid_type(v, "f64", o);
    out = v.as_f64();
    return {};
}

Status TypeRule<float>::read(const Value& v, float& out, const ReadOptions& o) {
    if (!v.is_number()) return invalid_type(v, "f32", o);
    out = static_cast<float>(v.as_f64());
    return {};
}

Status read_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view type_name,
                    std::uint64_t& bits, const ReadOptions& o) {
    // A number of kind F64 is refused whatever its value; only the integer kinds go on.
    if (!v.is_number() || v.num_kind() == NumKind::F64) return invalid_type(v, type_name, o);
    auto out_of_range = [&](std::string n) {
        return located("invalid value: integer `" + n + "`, expected " + std::string(type_name), v.pos(), o);
    };
    // A U64 value is checked only against max, any other integer only against min; a negative one
    // is stored as two's-complement bits, so -1 becomes 0xFFFFFFFFFFFFFFFF.
    if (v.num_kind() == NumKind::U64) {
        if (v.as_u64() > max) return out_of_range(std::to_string(v.as_u64()));
        bits = v.as_u64();
        return {};
    }
    if (v.as_i64() < min) return out_of_range(std::to_string(v.as_i64()));
    bits = static_cast<std::uint64_t>(v.as_i64());
    return {};
}

int find_word(std::string_view word, std::span<const std::string_view> words) {
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == word) return static_cast<int>(i);
    return -1;
}

Result<std::size_t> read_word(const Value& v, std::span<const std::string_view> words, const ReadOptions& o) {
    if (v.is_string()) {
        int i = find_word(v.as_string(), words);
        if (i < 0) return unknown_variant(v.as_string(), words, o, v.pos());
        return static_cast<std::size_t>(i);
    }
    // With enum_single_key_maps a variant may also be an object of one key with a null value, such
    // as {"auto": null}; an unknown key is reported at the key's own position.
    if (o.enum_single_key_maps) {
        if (v.is_object()) {
            if (v.members().size() != 1)
                return located("invalid value: map, expected map with a single key", v.pos(), o);
            const auto& m = v.members()[0];
            int i = find_word(m.key, words);
            if (i < 0) return unknown_variant(m.key, words, o, m.key_pos);
            if (!m.value.is_null()) return invalid_type(m.value, "unit", o);
            return static_cast<std::size_t>(i);
        }
        return invalid_type(v, "string or map", o);
    }
    return invalid_type(v, expected_words(words), o);
}

// ---------------------------------------------------------------------------
// Walking a table

// The field a key names, or -1. Objects usually list their keys in table
// order, so the search starts after the previous match.
static int match_field(std::string_view key, std::span<const FieldRule> fields, std::size_t& hint) {
    const std::size_t n = fields.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The search wraps round: with hint 3 and five fields it visits 3, 4, 0, 1, 2.
        std::size_t i = hint + k;
        if (i >= n) i -= n;
        if (fields[i].key == key) {
            hint = i + 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {

// The error a walk reports: the first one, or under sorted_keys the one whose
// key sorts first.
class FirstFault {
public:
    explicit FirstFault(const ReadOptions& o) : sorted_(o.sorted_keys) {}

    // Takes a failed status; true when the walk must stop here.
    bool take(Status st, std::string_view key) {
        // Under sorted_keys every fault is offered and the one with the smallest key is kept, so
        // the report does not depend on member order; otherwise the first fault ends the walk.
        // key_ refers into the members being walked.
        if (!failed_ || key < key_) {
            err_ = std::move(st).error();
            key_ = key;
            failed_ = true;
        }
        return !sorted_;
    }
    bool failed() const { return failed_; }
    // The error is moved out, so it is taken once, when the walk ends.
    Error&& error() { return std::move(err_); }

private:
    bool sorted_;
    bool failed_ = false;
    std::string_view key_;
    Error err_;
};

Status walk_members(std::span<const Member> members, std::span<const FieldRule> fields, void* record,
                    const ReadOptions& o, Pos object) {
    // Tables are small; fixed arrays keep this free of allocation.
    constexpr std::size_t kMaxFields = 64;
    constexpr std::size_t kCached = 64;  // members whose field is looked up once
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Only members below members.size() are filled and read; later members are matched again on
    // each call to find, sharing the one hint.
    int field_of[kCached];
    std::size_t hint = 0;
    auto find = [&](std::size_t m) {
        return m < kCached ? field_of[m] : match_field(members[m].key, fields, hint);
    };
    for (std::size_t m = 0; m < members.size() && m < kCached; ++m)
        field_of[m] = match_field(members[m].key, fields, hint);

    // Per field: whether it was seen, and under last_wins the member whose
    // value it takes. Wider tables than usual get their arrays from the heap.
    std::size_t inline_last[kMaxFields];
    bool inline_seen[kMaxFields] = {};
    std::unique_ptr<std::size_t[]> heap_last;
    std::unique_ptr<bool[]> heap_seen;
    std::size_t* last = inline_last;
    bool* seen = inline_seen;
    if (fields.size() > kMaxFields) {
        heap_last = std::make_unique<std::size_t[]>(fields.size());
        heap_seen = std::make_unique<bool[]>(fields.size());
        last = heap_last.get();
        seen = heap_seen.get();
    }
    const bool last_wins = o.duplicates == Duplicates::last_wins;
    if (last_wins) {
        // Fills every slot of the array in use: all 64 inline slots, or the fields.size() slots
        // from the heap.
        std::fill(last, last + std::max(fields.size(), kMaxFields), kNone);
        // First pass: each field notes the last member naming it, so {"a":1,"a":2} reads only the
        // 2.
        for (std::size_t m = 0; m < members.size(); ++m) {
            int idx = find(m);
            if (idx >= 0) last[idx] = m;
        }
    }

    FirstFault fault(o);
    for (std::size_t m = 0; m < members.size(); ++m) {
        const auto& mem = members[m];
        int idx = find(m);
        if (idx < 0) continue;
        if (last_wins) {
            if (last[idx] != m) continue;
        } else if (seen[idx]) {
            // Under the default policy a repeated key fails at that key's own position.
            if (fault.take(duplicate_field(mem.key, mem.key_pos, o), mem.key)) return fault.error();
            continue;
        }
        seen[idx] = true;
        // An optional key given as null reads as absent, whatever its member's type.
        if (fields[idx].need == Need::optional && mem.value.is_null()) continue;
        auto st = fields[idx].read(mem.value, record, o);
        if (!st.ok() && fault.take(std::move(st), mem.key)) return fault.error();
    }
    // Read faults win over missing fields; the missing field reported is the first one in table
    // order, placed at the object.
    if (fault.failed()) return fault.error();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!seen[i] && fields[i].need == Need::required) return missing_field(fields[i].key, object, o);
    return {};
}

std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

Status walk_elements(std::span<const Value> items, std::string_view name, std::span<const FieldRule> fields,
                     bool needs_all, void* record, const ReadOptions& o, Pos array) {
    // A short array fails when the record needs every element, or, under the
    // strict rules, when a field it leaves out is required. An element that
    // breaks its rule fails first.
    bool too_short = false;
    if (items.size() < fields.size()) {
        // With three fields and two items, needs_all fails at once; otherwise the third field
        // decides, failing when it is required and arrays are strict.
        too_short = needs_all;
        for (std::size_t i = items.size(); i < fields.size() && !too_short; ++i)
            too_short = !o.lenient_arrays && fields[i].need == Need::required;
    }
    std::size_t n = std::min(items.size(), fields.size());
    for (std::size_t i = 0; i < n; ++i) {
        // A null element in an optional slot is skipped, as a null member is.
        if (fields[i].need == Need::optional && items[i].is_null()) continue;
        auto st = fields[i].read(items[i], record, o);
        if (!st.ok()) return st;
    }
    std::string count = std::to_string(items.size());
    if (too_short)
        return located("invalid length " + count + ", expected " + std::string(name) + " with " +
                           elements(fields.size()),
                       array, o);
    // Extra elements fail under both rules; only the wording differs.
    if (items.size() > fields.size()) {
        if (o.lenient_arrays)
            return located("invalid length " + count + ", expected fewer elements in array", array, o);
        return located("invalid length " + count + ", expected " + elements(fields.size()) + " in sequence",
                       array, o);
    }
    return {};
}

}  // namespace

Status read_members(std::span<const Member> members, std::string_view, std::span<const FieldRule> fields,
                    void* record, const ReadOptions& o) {
    return walk_members(members, fields, record, o, Pos{});
}

Status read_elements(std::span<const Value> items, std::string_view name, std::span<const FieldRule> fields,
                     bool needs_all, void* record, const ReadOptions& o) {
    return walk_elements(items, name, fields, needs_all, record, o, Pos{});
}

Status read_record(const Value& v, std::string_view name, std::span<const FieldRule> fields, bool needs_all,
                   void* record, const ReadOptions& o) {
    if (v.is_object()) return walk_members(v.members(), fields, record, o, v.pos());
    if (v.is_array()) return walk_elements(v.items(), name, fields, needs_all, record, o, v.pos());
    // Anything but an object or an array fails with the record's name as the expected type.
    return invalid_type(v, name, o);
}

}  // namespace pv::json
