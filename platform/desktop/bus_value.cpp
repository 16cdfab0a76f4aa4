/*
 * Builds bus values by pairing a type signature with a payload held in a variant (bool, signed or
 * unsigned 64-bit integer, double, string, or a vector of child values), and reads them back.
 * Narrower integers are widened into the 64-bit alternatives, so only the signature keeps their
 * width. Containers (arrays, structures, dict entries, variants) hold their children in the vector
 * and build their signature from the children's signatures. Each reader returns nothing when the
 * payload is of another kind, and to_text renders a value recursively for display.
 */
#include "platform/desktop/bus_value.h"

#include <limits>

namespace platform::bus {

Value Value::boolean(bool v) { return Value("b", v); }
// Unsigned widths go into the uint64 alternative and signed ones into int64; integer() and
// natural() rely on this split.
Value Value::byte(std::uint8_t v) { return Value("y", std::uint64_t{v}); }
Value Value::int16(std::int16_t v) { return Value("n", std::int64_t{v}); }
Value Value::uint16(std::uint16_t v) { return Value("q", std::uint64_t{v}); }
Value Value::int32(std::int32_t v) { return Value("i", std::int64_t{v}); }
Value Value::uint32(std::uint32_t v) { return Value("u", std::uint64_t{v}); }
Value Value::int64(std::int64_t v) { return Value("x", v); }
Value Value::uint64(std::uint64_t v) { return Value("t", v); }
Value Value::number(double v) { return Value("d", v); }
Value Value::string(std::string v) { return Value("s", std::move(v)); }
Value Value::object_path(std::string v) { return Value("o", std::move(v)); }
Value Value::signature_text(std::string v) { return Value("g", std::move(v)); }

// The items are not checked against element_signature, so an empty array still carries its element
// type.
Value Value::array(std::string element_signature, std::vector<Value> items) {
    return Value("a" + element_signature, std::move(items));
}

Value Value::strings(const std::vector<std::string>& items) {
    std::vector<Value> values;
    values.reserve(items.size());
    for (const std::string& s : items) values.push_back(string(s));
    return array("s", std::move(values));
}

// The signature is the fields' signatures in parentheses; an int32 and a string give "(is)".
Value Value::structure(std::vector<Value> fields) {
    std::string sig = "(" + signature_of(fields) + ")";
    return Value(std::move(sig), std::move(fields));
}

Value Value::dict_entry(Value key, Value value) {
    std::string sig = "{" + key.signature() + value.signature() + "}";
    return Value(std::move(sig), std::vector<Value>{std::move(key), std::move(value)});
}

// The signature comes from the two given signatures rather than from the entries, so an empty dict
// still has a full type such as "a{sv}".
Value Value::dict(std::string key_signature, std::string value_signature,
                  std::vector<std::pair<Value, Value>> entries) {
    std::vector<Value> items;
    items.reserve(entries.size());
    for (auto& [k, v] : entries) items.push_back(dict_entry(std::move(k), std::move(v)));
    return array("{" + key_signature + value_signature + "}", std::move(items));
}

Value Value::variant(Value inner) { return Value("v", std::vector<Value>{std::move(inner)}); }

std::optional<bool> Value::flag() const {
    if (const bool* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

// An unsigned payload converts only when it fits: 2^63 - 1 passes, while 2^63 gives nothing.
std::optional<std::int64_t> Value::integer() const {
    if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&data_)) {
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
}

// A signed payload gives nothing here, even when it is not negative.
std::optional<std::uint64_t> Value::natural() const {
    if (const auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
    return std::nullopt;
}

std::optional<double> Value::real() const {
    if (const double* d = std::get_if<double>(&data_)) return *d;
    return std::nullopt;
}

const std::string* Value::text() const { return std::get_if<std::string>(&data_); }

// Scalars answer with one shared empty vector, so callers can iterate without checking the kind
// first.
const std::vector<Value>& Value::items() const {
    static const std::vector<Value> kNone;
    if (const auto* v = std::get_if<std::vector<Value>>(&data_)) return *v;
    return kNone;
}

// Only one level is removed: a variant holding a variant returns the inner variant.
const Value& Value::unwrapped() const {
    if (type() == 'v' && items().size() == 1) return items()[0];
    return *this;
}

const Value* Value::lookup(const std::string& key) const {
    // Only dicts keyed by strings are searched; the first entry with the key wins, and its value
    // comes back unwrapped of one variant.
    if (!signature_.starts_with("a{s")) return nullptr;
    for (const Value& entry : items()) {
        const auto& kv = entry.items();
        if (kv.size() == 2 && kv[0].text() && *kv[0].text() == key) return &kv[1].unwrapped();
    }
    return nullptr;
}

std::string signature_of(const std::vector<Value>& values) {
    std::string sig;
    for (const Value& v : values) sig += v.signature();
    return sig;
}

std::string to_text(const Value& value) {
    auto list = [](const std::vector<Value>& items, const char* sep) {
        std::string out;
        for (const Value& v : items) {
            if (!out.empty()) out += sep;
            out += to_text(v);
        }
        return out;
    };
    // The first signature character picks the form; a dict entry prints as "key: value", so an
    // a{sv} dict prints as [key: <value>, ...].
    switch (value.type()) {
        case 'b': return *value.flag() ? "true" : "false";
        case 'd': return std::to_string(*value.real());
        case 's':
        case 'o':
        case 'g': return "\"" + *value.text() + "\"";
        case 'a': return "[" + list(value.items(), ", ") + "]";
        case '(': return "(" + list(value.items(), ", ") + ")";
        case '{': return list(value.items(), ": ");
        case 'v': return "<" + list(value.items(), "") + ">";
        default: break;
    }
    // Integers of every width end up here; natural() is tried first so unsigned values above the
    // int64 range still print.
    if (auto u = value.natural()) return std::to_string(*u);
    if (auto i = value.integer()) return std::to_string(*i);
    return "?";
}

}  // namespace platform::bus
