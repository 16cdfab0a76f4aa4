/*
 * Turns one line into a Request. from_line parses the leading value, deserialize finds the "type"
 * tag (an object member or the first array element) and maps its word to a variant index, and a
 * per-index builder reads the rest into that alternative. The text after the value is checked
 * last.
 */
#include "model/request.h"

#include <span>
#include <type_traits>
#include <utility>

#include "common/json/fields.h"
#include "common/json/reader.h"

namespace model {

namespace {

using pv::Error;
using pv::Result;
using pv::Status;
using pv::json::Member;
using pv::json::Pos;
using pv::json::Value;

constexpr std::string_view kTag = "type";

// Appends the line-and-column suffix through pv::json::at; used only for tag and shape faults.
Error positioned(Error e, Pos p) { return Error(pv::json::at(std::move(e.message), p)); }

// A struct variant is read by its field table, a unit variant takes nothing,
// and the three that carry one record (routine, task.control, show.captured)
// read it themselves.
template <class T>
Status variant_from_members(std::span<const Member> members, T& out) {
    if constexpr (std::is_empty_v<T>)
        return {};
    else if constexpr (requires { T::json_table(); })
        return pv::json::read_members(members, out);
    else
        return T::read_members(members, out);
}

template <class T>
Status variant_from_elements(std::span<const Value> items, T& out) {
    if constexpr (std::is_empty_v<T>)
        return pv::json::read_elements(items, "", {}, false, &out, pv::json::kEngineRules);
    else if constexpr (requires { T::json_table(); })
        return pv::json::read_elements(items, out);
    else
        return T::read_elements(items, out);
}

// Builds variant I from the value whose tag named it. The object's members
// go to the variant whole: no variant knows the key "type".
template <std::size_t I>
Result<Request> build(const Value& top) {
    using T = std::variant_alternative_t<I, Request::Variant>;
    T rec{};
    Status st = top.is_object() ? variant_from_members(top.members(), rec)
                                : variant_from_elements(std::span<const Value>(top.items()).subspan(1), rec);
    if (!st.ok()) return std::move(st).error();
    return Request{Request::Variant(std::in_place_index<I>, std::move(rec))};
}

using Builder = Result<Request> (*)(const Value&);

template <std::size_t... I>
constexpr std::array<Builder, sizeof...(I)> builders(std::index_sequence<I...>) {
    return {&build<I>...};
}

// One builder per wire name, made at compile time from the index sequence, so kBuilders[i]
// constructs alternative i.
constexpr auto kBuilders = builders(std::make_index_sequence<kRequestWireNames.size()>{});

// The tag's value: a JSON string naming a variant.
Result<std::size_t> read_tag(const Value& v) {
    if (!v.is_string())
        return positioned(pv::json::invalid_type(v, "variant identifier", pv::json::kEngineRules), v.pos());
    auto idx = Request::variant_from_str(v.as_string());
    if (!idx.ok()) return positioned(std::move(idx).error(), v.pos());
    return *idx;
}

}  // namespace

Result<std::size_t> Request::variant_from_str(std::string_view word) {
    int i = pv::json::find_word(word, kRequestWireNames);
    if (i < 0) return pv::json::unknown_variant(word, kRequestWireNames, pv::json::kEngineRules);
    return static_cast<std::size_t>(i);
}

Result<Request> Request::deserialize(const Value& v) {
    std::size_t index = 0;
    if (v.is_object()) {
        bool tagged = false;
        for (const auto& m : v.members()) {
            if (m.key != kTag) continue;
            // Every member is scanned, not just the first "type", so a second one is an error
            // positioned at its key.
            if (tagged) return positioned(pv::json::duplicate_field(kTag), m.key_pos);
            tagged = true;
            index = PV_TRY(read_tag(m.value));
        }
        // A missing tag is reported at the start of the whole value.
        if (!tagged) return positioned(pv::json::missing_field(kTag), v.pos());
    } else if (v.is_array()) {
        if (v.items().empty()) return positioned(pv::json::missing_field(kTag), v.pos());
        index = PV_TRY(read_tag(v.items().front()));
    } else {
        return positioned(pv::json::invalid_type(v, "internally tagged enum Request", pv::json::kEngineRules),
                          v.pos());
    }
    // index is a position in kRequestWireNames found by variant_from_str.
    return kBuilders[index](v);
}

Result<Request> Request::from_line(std::string_view line) {
    auto pre = PV_TRY(pv::json::parse_prefix(line));
    auto request = PV_TRY(deserialize(pre.value));
    // Checked after building, so a line with both a member fault and trailing text reports the
    // member fault.
    PV_TRY(pv::json::check_trailing(line, pre.end));
    return request;
}

}  // namespace model
