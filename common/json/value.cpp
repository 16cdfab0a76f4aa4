/*
 * Builds Value nodes through static factories that set the kind tag and fill only the matching
 * field, and turns values into the wording that error texts use. Numbers share one union whose
 * live member is named by nk_. i64 stores non-negative integers as U64, so each integer built here
 * has a single form. Repeated keys are kept, so lookups scan the members linearly.
 */
#include "common/json/value.h"

#include <charconv>
#include <cmath>

namespace pv::json {

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.b_ = b;
    return v;
}

Value Value::u64(std::uint64_t n) {
    Value v;
    v.kind_ = Kind::Number;
    v.nk_ = NumKind::U64;
    v.n_.u = n;
    return v;
}

Value Value::i64(std::int64_t n) {
    // This fold means i64(5) and u64(5) both report NumKind::U64.
    if (n >= 0) return u64(static_cast<std::uint64_t>(n));
    Value v;
    v.kind_ = Kind::Number;
    v.nk_ = NumKind::I64;
    v.n_.i = n;
    return v;
}

Value Value::f64(double d) {
    Value v;
    v.kind_ = Kind::Number;
    v.nk_ = NumKind::F64;
    v.n_.d = d;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.kind_ = Kind::String;
    v.str_ = std::move(s);
    return v;
}

Value Value::array() { return array(std::vector<Value>{}); }

Value Value::array(std::vector<Value> items) {
    Value v;
    v.kind_ = Kind::Array;
    v.arr_ = std::move(items);
    return v;
}

Value Value::object() { return object(std::vector<Member>{}); }

Value Value::object(std::vector<Member> members) {
    Value v;
    v.kind_ = Kind::Object;
    v.obj_ = std::move(members);
    return v;
}

double Value::as_f64() const {
    switch (nk_) {
        // Integers above 2^53 are rounded by this cast, so 2^53+1 reads back as 2^53.
        case NumKind::U64: return static_cast<double>(n_.u);
        case NumKind::I64: return static_cast<double>(n_.i);
        case NumKind::F64: return n_.d;
    }
    return 0;
}

const Value* Value::find(std::string_view key) const {
    // The scan runs in text order, so the first of repeated keys wins. A non-object has no members
    // and gets nullptr.
    for (const auto& m : obj_)
        if (m.key == key) return &m.value;
    return nullptr;
}

const Value* Value::find_last(std::string_view key) const {
    // The scan runs backwards, so for {"a":1,"a":2} this gives 2 where find gives 1.
    for (auto it = obj_.rbegin(); it != obj_.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

std::string format_float(double d) {
    // Non-finite values get fixed names first, so the ".0" test below never sees them.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, res.ptr);
    // A whole value prints as "3", so ".0" is added to mark it as a float. Texts like "1.5" or
    // "1e+30" already carry a marker.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

static void append_escaped(std::string& out, const std::string& s) {
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

std::string describe(const Value& v, bool echo_strings) {
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Number:
            switch (v.num_kind()) {
                case NumKind::U64: return "integer `" + std::to_string(v.as_u64()) + "`";
                case NumKind::I64: return "integer `" + std::to_string(v.as_i64()) + "`";
                case NumKind::F64: return "floating point `" + format_float(v.as_f64()) + "`";
            }
            break;
        case Kind::String: {
            // Without echo_strings only the kind is named, so input text stays out of the message.
            if (!echo_strings) return "string";
            std::string out = "string \"";
            append_escaped(out, v.as_string());
            out += '"';
            return out;
        }
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "value";
}

}  // namespace pv::json
