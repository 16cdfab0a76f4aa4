/*
 * Converts a Value tree into an nlohmann JSON value by recursing over its kinds. The same template
 * serves both key orders. Unsigned and signed integers keep their integer form, and other numbers
 * go as double.
 */
#include "common/json/writer.h"

namespace pv::json {

namespace {

template <class J>
J convert(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: return nullptr;
        case Kind::Bool: return v.as_bool();
        case Kind::Number:
            switch (v.num_kind()) {
                case NumKind::U64: return v.as_u64();
                case NumKind::I64: return v.as_i64();
                case NumKind::F64: return v.as_f64();
            }
            return nullptr;
        case Kind::String: return v.as_string();
        case Kind::Array: {
            J arr = J::array();
            for (const auto& item : v.items()) arr.push_back(convert<J>(item));
            return arr;
        }
        case Kind::Object: {
            J obj = J::object();
            // operator[] assigns, so a repeated key keeps the position of its first occurrence and
            // the value of its last. Sorted reorders the keys anyway.
            for (const auto& m : v.members()) obj[m.key] = convert<J>(m.value);
            return obj;
        }
    }
    return nullptr;
}

}  // namespace

Ordered to_ordered(const Value& v) { return convert<Ordered>(v); }
Sorted to_sorted(const Value& v) { return convert<Sorted>(v); }

}  // namespace pv::json
