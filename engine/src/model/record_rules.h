// Shared reading helpers for the session records: a rule for records that
// must come as a JSON object (their positional array form is refused), and the
// reading of one whole text into a record.
#pragma once

#include <string_view>
#include <utility>

#include "common/json/fields.h"
#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/result.h"

namespace model {

// A type rule for a record with a json_table() that only takes the object
// form. Specialise pv::json::TypeRule<T> from it right after the record.
template <class T>
struct ObjectOnlyRule {
    static pv::Status read(const pv::json::Value& v, T& out, const pv::json::ReadOptions& o) {
        const auto& t = T::json_table();
        if (!v.is_object()) return pv::json::invalid_type(v, t.name, o);
        T fresh{};
        auto st = pv::json::read_members(v.members(), t.name, t.fields, &fresh, o);
        if (!st.ok()) return st;
        out = std::move(fresh);
        return {};
    }
};

// Reads a whole text (one value, nothing after it but white space) as a T by
// the engine's reading rules.
template <class T>
pv::Result<T> read_text(std::string_view text) {
    auto v = pv::json::parse(text);
    if (!v.ok()) return std::move(v).error();
    return pv::json::read<T>(*v);
}

}  // namespace model
