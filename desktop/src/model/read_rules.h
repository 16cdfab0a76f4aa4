// How the desktop reads its records: one field table per record (see
// common/json/fields.h) walked under one of two rule sets.
//
//   Live rules: records read from a parsed value tree (engine events, the
//   state file, settings, saved Ask conversations). A repeated key gives its
//   last value, every key has a default, a short array leaves the rest at their
//   defaults, unit enums also come as {"word": null}, and when several values
//   are bad the error of the key that sorts first is reported.
//   Text rules: records read from JSON text (saved view models, settings).
//   The same tables, walked straight over the text by the pull reader
//   (common/json/pull.h): a known key given twice fails ("duplicate field
//   `k`"), the first fault in reading order is the one reported, a value
//   under a key the record does not know is skipped without counting its
//   nesting, and every error ends with " at line L column C".
//
// A record opts in by deriving from Readable<T> and defining json_table():
//
//   struct Route : Readable<Route> {
//       std::string via;                     // how the engine reaches the terminal
//       std::optional<std::string> session;  // pty session name
//       static const pv::json::Table<Route>& json_table();
//   };
//
// The view model's plain records (Toast, AccountState, SystemState, ...) keep
// their brace initialisation: they only define the static json_table() and
// are read with read_text<T>() and read_live<T>(). Enums with data (KeyStatus,
// Uninstall, LogsReport, Capture, AgentAnswer: model/tagged.h; EngineHealth)
// have a TypeRule and a TextRule of their own.
//
// Errors name the value that was found ("string \"x\""): they are shown to the
// person who wrote the input or dropped, and nothing here writes to a log.
// The readers never throw and keep nothing of a record that fails.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/result.h"

namespace model {

using pv::Error;
using pv::Result;
using pv::Status;
using pv::json::Need;
using pv::json::Value;

inline constexpr pv::json::ReadOptions kLiveRules{
    .duplicates = pv::json::Duplicates::last_wins,
    .lenient_arrays = true,
    .enum_single_key_maps = true,
    .echo_strings = true,
    .positions = false,
    .sorted_keys = true,
};

inline constexpr pv::json::ReadOptions kTextRules{
    .duplicates = pv::json::Duplicates::reject,
    .lenient_arrays = true,
    .enum_single_key_maps = true,
    .echo_strings = true,
    .positions = true,
    .sorted_keys = false,
};

// A set of texts: equal texts are kept once and the order is the set's own.
using TextSet = std::set<std::string>;

// Parses JSON text for the text rules: one value, nesting at most 127 deep,
// nothing but white space after it. Errors carry their position.
Result<Value> parse_text(std::string_view text);

// ---------------------------------------------------------------------------
// Reading by the live rules

template <class T>
Result<T> read_live(const Value& v) {
    return pv::json::read<T>(v, kLiveRules);
}

// An array whose every element reads as T; the first element that fails fails
// the list.
template <class T>
Result<std::vector<T>> read_live_list(const Value& v) {
    return pv::json::read<std::vector<T>>(v, kLiveRules);
}

// The elements of a list that read as T, in order; the others are dropped
// without a trace. No list (a missing key) or a value that is not an array
// gives an empty result.
template <class T>
std::vector<T> collect_valid(const Value* list) {
    std::vector<T> out;
    if (list == nullptr || !list->is_array()) return out;
    out.reserve(list->items().size());
    const auto& t = T::json_table();
    for (const auto& item : list->items()) {
        // Read in place; an element that fails is taken off again whole.
        auto& rec = out.emplace_back();
        if (!pv::json::read_record(item, t.name, t.fields, t.array_needs_all, &rec, kLiveRules).ok())
            out.pop_back();
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reading by the text rules

// The text is read straight, value by value, by the pull reader
// (common/json/pull.h): the first fault in reading order is the one reported.

template <class T>
Result<T> read_text(std::string_view text) {
    return pv::json::read_text<T>(text, kTextRules);
}

// The word null (after white space) gives none; anything else is read as T.
template <class T>
Result<std::optional<T>> read_text_option(std::string_view text) {
    return pv::json::read_text<std::optional<T>>(text, kTextRules);
}

template <class T>
Result<std::vector<T>> read_text_list(std::string_view text) {
    return pv::json::read_text<std::vector<T>>(text, kTextRules);
}

// ---------------------------------------------------------------------------
// The readers every record offers

template <class T>
struct Readable {
    // Lets a record default its own operator== over its fields.
    bool operator==(const Readable&) const = default;

    // How errors call the record: "struct Agent".
    static std::string_view expecting() { return T::json_table().name; }

    // The field's position in declaration order (which is also its element in
    // the array form), or none for a key the record skips.
    static std::optional<std::size_t> field_from_str(std::string_view key) {
        const auto& fields = T::json_table().fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].key == key) return i;
        return std::nullopt;
    }

    // Live rules: the record in object or array form.
    static Result<T> deserialize_value(const Value& v) { return read_live<T>(v); }

    // Live rules: the object form only.
    static Result<T> visit_map_value(const Value& object) {
        if (!object.is_object()) return pv::json::invalid_type(object, "a map", kLiveRules);
        T out{};
        auto st = pv::json::read_members(object.members(), out, kLiveRules);
        if (!st.ok()) return std::move(st).error();
        return out;
    }

    static Result<std::vector<T>> deserialize_vec_value(const Value& v) { return read_live_list<T>(v); }

    // Text rules: the record, null or the record, a list of records.
    static Result<T> deserialize(std::string_view text) { return read_text<T>(text); }
    static Result<std::optional<T>> deserialize_option(std::string_view text) {
        return read_text_option<T>(text);
    }
    static Result<std::vector<T>> visit_seq(std::string_view text) { return read_text_list<T>(text); }
};

// ---------------------------------------------------------------------------
// Sizes: a 64-bit whole number whose errors call it "usize"

Status read_size(const Value& v, std::uint64_t& out, const pv::json::ReadOptions& o);
Status read_size_text(pv::json::Pull& p, std::uint64_t& out);

// A table row for a size member.
template <auto Ptr>
pv::json::FieldRule size_field(std::string_view key, Need need = Need::defaulted) {
    using C = typename pv::json::MemberPointer<decltype(Ptr)>::Class;
    return pv::json::FieldRule{key, need,
                               [](const Value& v, void* rec, const pv::json::ReadOptions& o) -> Status {
                                   return read_size(v, static_cast<C*>(rec)->*Ptr, o);
                               },
                               [](pv::json::Pull& p, void* rec, const pv::json::ReadOptions&) -> Status {
                                   return read_size_text(p, static_cast<C*>(rec)->*Ptr);
                               }};
}

// ---------------------------------------------------------------------------
// Lists of texts

// An array of strings, in order; the first element that is not a string fails.
Result<std::vector<std::string>> strings_from_value(const Value& v);
// An array of strings read into a set (equal texts collapse).
Result<TextSet> text_set_from_value(const Value& v);

}  // namespace model

namespace pv::json {

template <>
struct TypeRule<model::TextSet> {
    static Status read(const Value& v, model::TextSet& out, const ReadOptions& o);
};
template <>
struct TextRule<model::TextSet> {
    static Status read(Pull& p, model::TextSet& out, const ReadOptions& o);
};

// A pair: an array of exactly two elements, the first then the second. Any
// other value fails expecting "a tuple of size 2"; a shorter array with
// "invalid length n, expected a tuple of size 2", a longer one with
// "trailing characters" (text) or the length error (value tree).
inline constexpr std::string_view kPairExpecting = "a tuple of size 2";

template <class A, class B>
struct TypeRule<std::pair<A, B>> {
    static Status read(const Value& v, std::pair<A, B>& out, const ReadOptions& o) {
        if (!v.is_array()) return invalid_type(v, kPairExpecting, o);
        const auto& items = v.items();
        if (items.size() != 2)
            return located("invalid length " + std::to_string(items.size()) + ", expected " +
                               std::string(kPairExpecting),
                           v.pos(), o);
        std::pair<A, B> pair;
        if (auto st = TypeRule<A>::read(items[0], pair.first, o); !st.ok()) return st;
        if (auto st = TypeRule<B>::read(items[1], pair.second, o); !st.ok()) return st;
        out = std::move(pair);
        return {};
    }
};

template <class A, class B>
struct TextRule<std::pair<A, B>> {
    static Status read(Pull& p, std::pair<A, B>& out, const ReadOptions& o) {
        auto opened = open_array(p);
        if (!opened.ok()) return std::move(opened).error();
        if (!*opened) return p.invalid_type(kPairExpecting);
        std::pair<A, B> pair;
        bool first = true;
        for (int i = 0; i < 2; ++i) {
            auto more = p.next_element(first);
            if (!more.ok()) return std::move(more).error();
            if (!*more)
                return p.fail("invalid length " + std::to_string(i) + ", expected " +
                              std::string(kPairExpecting));
            auto st = i == 0 ? TextRule<A>::read(p, pair.first, o) : TextRule<B>::read(p, pair.second, o);
            if (!st.ok()) return st;
        }
        if (auto st = p.end_array(); !st.ok()) return st;
        p.leave();
        out = std::move(pair);
        return {};
    }
};

}  // namespace pv::json
