// Helpers shared by the request readers.
#pragma once

#include <utility>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/result.h"

namespace model::detail {

// The type rule of a record that a request carries and that is read from a
// JSON object only (the card answer, the display rectangle, the routine
// draft): an array, like any other value, is an invalid type naming the
// record. Nothing of a record that fails is kept.
template <class T>
struct ObjectOnly {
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

}  // namespace model::detail
