// Field tables: a record is read by walking a table of (key, need, type rule)
// rows, not by hand-written code.
//
//   struct Reply { std::string request_id; std::string agent_id; std::string text; };
//   const Table<Reply>& Reply::json_table() {
//       static const Table<Reply> t{"struct variant Request::Reply", {
//           field<&Reply::request_id>("requestId"),
//           field<&Reply::agent_id>("agentId"),
//           field<&Reply::text>("text"),
//       }};
//       return t;
//   }
//
// The type of each member picks its rule: texts take only strings, integers
// only integers without fraction or exponent that fit the member's width and
// sign, booleans only true/false, std::optional<X> takes null as absent,
// std::vector<X> an array, an enum with a WordTable its words, and a record
// with a json_table() a nested object (or array). The first fault fails the
// whole record; no partly read record is ever returned by read<T>() or by a
// nested record. read_members/read_elements fill `out` as they go: callers that
// use them directly read into a fresh local and keep it only on success.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json/pull.h"
#include "common/json/value.h"
#include "common/result.h"

namespace pv::json {

enum class Need : std::uint8_t {
    required,   // missing: "missing field `k`"
    optional,   // missing or null: absent (the member is a std::optional)
    defaulted,  // missing: the member keeps its default; null is a type error
};

enum class Duplicates : std::uint8_t {
    reject,     // a known key given twice: "duplicate field `k`"
    last_wins,  // the value tree holds the last occurrence
};

struct ReadOptions {
    Duplicates duplicates = Duplicates::reject;
    // Array form: a short array leaves the rest at their defaults and an extra
    // element fails with "expected fewer elements in array". When false, the
    // array must hold every required field and no more.
    bool lenient_arrays = false;
    // Enum words may also come as an object with one key whose value is null.
    bool enum_single_key_maps = false;
    // Error texts may show strings of the input. Off wherever an error can
    // reach a log, so that a token sent in the wrong key is never written out.
    bool echo_strings = false;
    // Errors end with " at line L column C", where the value at fault begins
    // in the text (readers of JSON text; a value built in code has no place).
    bool positions = false;
    // When several values of one object break their rules, the error reported
    // is that of the key that sorts first byte by byte, as a reader taking the
    // keys in sorted order would give; otherwise the first in text order.
    bool sorted_keys = false;
};

// The engine's rules for every record it reads.
inline constexpr ReadOptions kEngineRules{};

// The words of an enum, in position order. Specialise for each enum:
//   template <> struct WordTable<Kind> { static constexpr const auto& words = kKindWords; };
template <class E>
struct WordTable;

template <class E>
concept HasWords = requires {
    WordTable<E>::words;
};

// ---------------------------------------------------------------------------
// Tables

using ReadFn = Status (*)(const Value&, void* record, const ReadOptions&);
// The same field read straight from JSON text (see pull.h).
using ReadTextFn = Status (*)(Pull&, void* record, const ReadOptions&);

struct FieldRule {
    std::string_view key;
    Need need = Need::required;
    ReadFn read = nullptr;
    // Null: the value is read into a tree first and then by `read`.
    ReadTextFn read_text = nullptr;
};

template <class T>
struct Table {
    std::string_view name;  // how errors call the record: "struct Agent"
    std::vector<FieldRule> fields;
    // Array form needs every field (a short array fails) even in lenient mode.
    bool array_needs_all = false;
};

template <class T>
concept Record = requires {
    { T::json_table() } -> std::same_as<const Table<T>&>;
};

// ---------------------------------------------------------------------------
// Error texts

// The message, followed by " at line L column C" when the options ask for
// positions and the place is known (a line of 0 means unknown).
Error located(std::string message, Pos pos, const ReadOptions& o);

Error invalid_type(const Value& found, std::string_view expected, const ReadOptions& o);
Error missing_field(std::string_view key);
Error missing_field(std::string_view key, Pos object, const ReadOptions& o);
Error duplicate_field(std::string_view key);
Error duplicate_field(std::string_view key, Pos key_pos, const ReadOptions& o);
// "unknown variant `x`, expected one of `a`, `b`, `c`" ("`a` or `b`" for two).
Error unknown_variant(std::string_view word, std::span<const std::string_view> words, const ReadOptions& o,
                      Pos pos = {});
std::string expected_words(std::span<const std::string_view> words);
// "unknown variant `x`, expected ..." with the word shown whole, its control
// characters escaped (\n, \u001b) so that the text stays one line.
std::string unknown_variant_text(std::string_view word, std::span<const std::string_view> words);
// The word with its control characters escaped.
std::string escape_controls(std::string_view word);
// The longest word an error shows without echo_strings.
inline constexpr std::size_t kMaxShownWordBytes = 32;
// A word an error may show even where it can reach a log: at most
// kMaxShownWordBytes of a-z, '.', '_' and '-'. Every word of the tables is
// one; an API key, a token or a hex digest pasted into the wrong key has
// digits or capitals in it and is not.
bool plain_word(std::string_view word);
// The word as an error shows it: itself when echo is on or when it is a
// plain word; otherwise "<N bytes>".
std::string shown_word(std::string_view word, const ReadOptions& o);

// ---------------------------------------------------------------------------
// Type rules

template <class T, class = void>
struct TypeRule;

template <class T>
Status read_value(const Value& v, T& out, const ReadOptions& o = kEngineRules) {
    return TypeRule<T>::read(v, out, o);
}

template <>
struct TypeRule<std::string> {
    static Status read(const Value& v, std::string& out, const ReadOptions& o);
};
template <>
struct TypeRule<bool> {
    static Status read(const Value& v, bool& out, const ReadOptions& o);
};
template <>
struct TypeRule<double> {
    static Status read(const Value& v, double& out, const ReadOptions& o);
};
template <>
struct TypeRule<float> {
    static Status read(const Value& v, float& out, const ReadOptions& o);
};
template <>
struct TypeRule<Value> {
    static Status read(const Value& v, Value& out, const ReadOptions&) {
        out = v;
        return {};
    }
};

// Integers of any width and sign: reads into 64 bits, then checks the range.
Status read_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view type_name,
                    std::uint64_t& bits, const ReadOptions& o);

template <class I>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<I>;
    switch (sizeof(I)) {
        case 1: return s ? "i8" : "u8";
        case 2: return s ? "i16" : "u16";
        case 4: return s ? "i32" : "u32";
        default: return s ? "i64" : "u64";
    }
}

template <class I>
struct TypeRule<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static Status read(const Value& v, I& out, const ReadOptions& o) {
        std::uint64_t bits = 0;
        auto st = read_integer(v, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                               static_cast<std::uint64_t>(std::numeric_limits<I>::max()), integer_name<I>(),
                               bits, o);
        if (!st.ok()) return st;
        out = static_cast<I>(bits);
        return {};
    }
};

template <class X>
struct TypeRule<std::optional<X>> {
    static Status read(const Value& v, std::optional<X>& out, const ReadOptions& o) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        X x{};
        auto st = TypeRule<X>::read(v, x, o);
        if (!st.ok()) return st;
        out = std::move(x);
        return {};
    }
};

template <class X>
struct TypeRule<std::vector<X>> {
    static Status read(const Value& v, std::vector<X>& out, const ReadOptions& o) {
        if (!v.is_array()) return invalid_type(v, "a sequence", o);
        std::vector<X> items;
        items.reserve(v.items().size());
        for (const auto& item : v.items()) {
            X x{};
            auto st = TypeRule<X>::read(item, x, o);
            if (!st.ok()) return st;
            items.push_back(std::move(x));
        }
        out = std::move(items);
        return {};
    }
};

// An object whose every value reads as X, keyed by its member names. A name
// given twice keeps its later value whatever the options say: the duplicate
// rule is about a record's own fields, not about the entries of a map.
template <class X>
struct TypeRule<std::map<std::string, X>> {
    static Status read(const Value& v, std::map<std::string, X>& out, const ReadOptions& o) {
        if (!v.is_object()) return invalid_type(v, "a map", o);
        std::map<std::string, X> entries;
        for (const auto& m : v.members()) {
            X x{};
            auto st = TypeRule<X>::read(m.value, x, o);
            if (!st.ok()) return st;
            entries.insert_or_assign(m.key, std::move(x));
        }
        out = std::move(entries);
        return {};
    }
};

// Index of `word` in the table, or -1.
int find_word(std::string_view word, std::span<const std::string_view> words);
// Reads an enum word (and, when allowed, the single-key object form); gives its index.
Result<std::size_t> read_word(const Value& v, std::span<const std::string_view> words, const ReadOptions& o);

template <class E>
requires HasWords<E>
struct TypeRule<E> {
    static Status read(const Value& v, E& out, const ReadOptions& o) {
        const auto& words = WordTable<E>::words;
        auto idx = read_word(v, std::span<const std::string_view>(words.data(), words.size()), o);
        if (!idx.ok()) return std::move(idx).error();
        out = static_cast<E>(*idx);
        return {};
    }
};

// ---------------------------------------------------------------------------
// Walking a table (type-erased; `record` points at a T)

Status read_members(std::span<const Member> members, std::string_view name, std::span<const FieldRule> fields,
                    void* record, const ReadOptions& o);
Status read_elements(std::span<const Value> items, std::string_view name, std::span<const FieldRule> fields,
                     bool needs_all, void* record, const ReadOptions& o);
Status read_record(const Value& v, std::string_view name, std::span<const FieldRule> fields, bool needs_all,
                   void* record, const ReadOptions& o);

// Reads the members of an object into a record by its table.
template <class T>
Status read_members(std::span<const Member> members, T& out, const ReadOptions& o = kEngineRules) {
    const auto& t = T::json_table();
    return read_members(members, t.name, t.fields, &out, o);
}

// Reads positional elements into a record by its table (the array form).
template <class T>
Status read_elements(std::span<const Value> items, T& out, const ReadOptions& o = kEngineRules) {
    const auto& t = T::json_table();
    return read_elements(items, t.name, t.fields, t.array_needs_all, &out, o);
}

template <Record T>
struct TypeRule<T> {
    static Status read(const Value& v, T& out, const ReadOptions& o) {
        const auto& t = T::json_table();
        T fresh{};
        auto st = read_record(v, t.name, t.fields, t.array_needs_all, &fresh, o);
        if (!st.ok()) return st;
        out = std::move(fresh);
        return {};
    }
};

// Reads a whole record from a value; nothing of it is kept on failure.
template <class T>
Result<T> read(const Value& v, const ReadOptions& o = kEngineRules) {
    T out{};
    auto st = TypeRule<T>::read(v, out, o);
    if (!st.ok()) return std::move(st).error();
    return out;
}

// ---------------------------------------------------------------------------
// Text rules: the same types read straight from JSON text by a pull reader.
// The first fault in reading order fails; errors carry the reader's position.
// A type without a rule of its own is read into a tree and then by its
// TypeRule.

template <class T, class = void>
struct TextRule {
    static Status read(Pull& p, T& out, const ReadOptions& o) {
        Value v;
        if (auto st = p.read_tree(v); !st.ok()) return st;
        return TypeRule<T>::read(v, out, o);
    }
};

template <class T>
Status read_text_value(Pull& p, T& out, const ReadOptions& o) {
    return TextRule<T>::read(p, out, o);
}

template <>
struct TextRule<std::string> {
    static Status read(Pull& p, std::string& out, const ReadOptions& o);
};
template <>
struct TextRule<bool> {
    static Status read(Pull& p, bool& out, const ReadOptions& o);
};
template <>
struct TextRule<double> {
    static Status read(Pull& p, double& out, const ReadOptions& o);
};
template <>
struct TextRule<float> {
    static Status read(Pull& p, float& out, const ReadOptions& o);
};
template <>
struct TextRule<Value> {
    static Status read(Pull& p, Value& out, const ReadOptions&) { return p.read_tree(out); }
};

// An integer of the given range: a float found fails with the wrong-type
// error, an integer outside the range with the wrong-value error.
Status read_integer_text(Pull& p, std::int64_t min, std::uint64_t max, std::string_view type_name,
                         std::uint64_t& bits);

template <class I>
struct TextRule<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static Status read(Pull& p, I& out, const ReadOptions&) {
        std::uint64_t bits = 0;
        auto st = read_integer_text(p, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                                    static_cast<std::uint64_t>(std::numeric_limits<I>::max()),
                                    integer_name<I>(), bits);
        if (!st.ok()) return st;
        out = static_cast<I>(bits);
        return {};
    }
};

template <class X>
struct TextRule<std::optional<X>> {
    static Status read(Pull& p, std::optional<X>& out, const ReadOptions& o) {
        auto null = p.take_null();
        if (!null.ok()) return std::move(null).error();
        if (*null) {
            out.reset();
            return {};
        }
        X x{};
        if (auto st = TextRule<X>::read(p, x, o); !st.ok()) return st;
        out = std::move(x);
        return {};
    }
};

// Opens an array: false (nothing taken) when the value is no array.
Result<bool> open_array(Pull& p);
// Opens an object: false (nothing taken) when the value is no object.
Result<bool> open_object(Pull& p);

template <class X>
struct TextRule<std::vector<X>> {
    static Status read(Pull& p, std::vector<X>& out, const ReadOptions& o) {
        auto opened = open_array(p);
        if (!opened.ok()) return std::move(opened).error();
        if (!*opened) return p.invalid_type("a sequence");
        std::vector<X> items;
        bool first = true;
        for (;;) {
            auto more = p.next_element(first);
            if (!more.ok()) return std::move(more).error();
            if (!*more) break;
            X x{};
            if (auto st = TextRule<X>::read(p, x, o); !st.ok()) return st;
            items.push_back(std::move(x));
        }
        if (auto st = p.end_array(); !st.ok()) return st;
        p.leave();
        out = std::move(items);
        return {};
    }
};

// A key given twice keeps its later value, as in the value rules.
template <class X>
struct TextRule<std::map<std::string, X>> {
    static Status read(Pull& p, std::map<std::string, X>& out, const ReadOptions& o) {
        auto opened = open_object(p);
        if (!opened.ok()) return std::move(opened).error();
        if (!*opened) return p.invalid_type("a map");
        std::map<std::string, X> entries;
        bool first = true;
        std::string key;
        for (;;) {
            auto more = p.next_key(first, key);
            if (!more.ok()) return std::move(more).error();
            if (!*more) break;
            if (auto st = p.colon(); !st.ok()) return st;
            X x{};
            if (auto st = TextRule<X>::read(p, x, o); !st.ok()) return st;
            entries.insert_or_assign(key, std::move(x));
        }
        if (auto st = p.end_object(); !st.ok()) return st;
        p.leave();
        out = std::move(entries);
        return {};
    }
};

// A unit enum's word: a string, or an object whose one key is the word and
// whose value is null. `fallback` >= 0: the index a word outside the list
// gives instead of the wrong-word error.
Result<std::size_t> read_word_text(Pull& p, std::span<const std::string_view> words, int fallback = -1);

template <class E>
requires HasWords<E>
struct TextRule<E> {
    static Status read(Pull& p, E& out, const ReadOptions&) {
        const auto& words = WordTable<E>::words;
        auto idx = read_word_text(p, std::span<const std::string_view>(words.data(), words.size()));
        if (!idx.ok()) return std::move(idx).error();
        out = static_cast<E>(*idx);
        return {};
    }
};

// Walks a table over the record at the reader's position, object or array
// form; `record` holds the record's defaults on entry.
Status read_record_text(Pull& p, std::string_view name, std::span<const FieldRule> fields, bool needs_all,
                        void* record, const ReadOptions& o);

template <Record T>
struct TextRule<T> {
    static Status read(Pull& p, T& out, const ReadOptions& o) {
        const auto& t = T::json_table();
        T fresh{};
        auto st = read_record_text(p, t.name, t.fields, t.array_needs_all, &fresh, o);
        if (!st.ok()) return st;
        out = std::move(fresh);
        return {};
    }
};

// Reads one whole document of JSON text as T: nothing but white space may
// follow the value. Nothing of T is kept on failure.
template <class T>
Result<T> read_text(std::string_view text, const ReadOptions& o) {
    Pull p(text);
    T out{};
    if (auto st = TextRule<T>::read(p, out, o); !st.ok()) return std::move(st).error();
    if (auto st = p.finish(); !st.ok()) return std::move(st).error();
    return out;
}

// ---------------------------------------------------------------------------
// Building table rows

template <class>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
    using Class = C;
    using Type = M;
};

// A row that reads the key into a data member by the member's type rule.
template <auto Ptr>
constexpr FieldRule field(std::string_view key, Need need = Need::required) {
    using C = typename MemberPointer<decltype(Ptr)>::Class;
    using M = typename MemberPointer<decltype(Ptr)>::Type;
    return FieldRule{key, need,
                     [](const Value& v, void* rec, const ReadOptions& o) -> Status {
                         return TypeRule<M>::read(v, static_cast<C*>(rec)->*Ptr, o);
                     },
                     [](Pull& p, void* rec, const ReadOptions& o) -> Status {
                         return TextRule<M>::read(p, static_cast<C*>(rec)->*Ptr, o);
                     }};
}

// A row with a reader of its own: Status fn(const Value&, T&, const ReadOptions&).
template <class T, Status (*Fn)(const Value&, T&, const ReadOptions&)>
constexpr FieldRule custom(std::string_view key, Need need = Need::required) {
    return FieldRule{key, need, [](const Value& v, void* rec, const ReadOptions& o) -> Status {
                         return Fn(v, *static_cast<T*>(rec), o);
                     }};
}

}  // namespace pv::json
