// JSON writers. Events and stored files are compact; what people read (the
// `agents` and `history` output) is pretty with two spaces. A record written
// straight into text keeps its keys in declaration order (Ordered); a record
// built as a value and written later has its keys sorted byte by byte (Sorted).
// Bytes that are not UTF-8 (paths, command lines) come out as U+FFFD: a writer
// never throws.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/json/value.h"

namespace pv::json {

using Sorted = nlohmann::json;           // object keys in ascending byte order
using Ordered = nlohmann::ordered_json;  // object keys in insertion order

template <class J>
std::string compact(const J& j) {
    return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

template <class J>
std::string pretty(const J& j) {
    return j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A value tree as a writer's value. A repeated key keeps its last value.
Ordered to_ordered(const Value& v);
Sorted to_sorted(const Value& v);

}  // namespace pv::json
