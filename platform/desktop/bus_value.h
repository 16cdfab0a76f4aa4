// The values that travel in session-bus messages, as one tree type so that
// callers build arguments and read replies without touching sd-bus: a basic
// value (boolean, integers, double, string, object path, signature) or a
// container (array, struct, dictionary entry, variant) of values. Each value
// knows its complete D-Bus signature ("s", "as", "a{sv}", "(ii)", "v").
//
// Threads: plain values; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::bus {

class Value {
public:
    Value() : Value(boolean(false)) {}

    static Value boolean(bool v);
    static Value byte(std::uint8_t v);
    static Value int16(std::int16_t v);
    static Value uint16(std::uint16_t v);
    static Value int32(std::int32_t v);
    static Value uint32(std::uint32_t v);
    static Value int64(std::int64_t v);
    static Value uint64(std::uint64_t v);
    static Value number(double v);
    static Value string(std::string v);
    static Value object_path(std::string v);
    static Value signature_text(std::string v);
    // An array of `element_signature` (one complete type); every item must
    // have that signature.
    static Value array(std::string element_signature, std::vector<Value> items);
    static Value strings(const std::vector<std::string>& items);  // "as"
    static Value structure(std::vector<Value> fields);
    static Value dict_entry(Value key, Value value);
    // "a{KV}" from key and value pairs.
    static Value dict(std::string key_signature, std::string value_signature,
                      std::vector<std::pair<Value, Value>> entries);
    static Value variant(Value inner);

    // The complete signature; its first character is the D-Bus type code
    // ('a', '(' for a struct, '{' for a dictionary entry, 'v', or a basic code).
    const std::string& signature() const { return signature_; }
    char type() const { return signature_[0]; }

    // The value read as each kind; none when it is of another kind. Every
    // integer type reads as integer() when it fits in 64 signed bits.
    std::optional<bool> flag() const;
    std::optional<std::int64_t> integer() const;
    std::optional<std::uint64_t> natural() const;  // unsigned types ("y", "q", "u", "t") only
    std::optional<double> real() const;
    const std::string* text() const;  // string, object path or signature
    // The items of an array, the fields of a struct, the key and value of a
    // dictionary entry, the one value of a variant; empty for basic values.
    const std::vector<Value>& items() const;

    // The value of a variant, or the value itself when it is no variant.
    const Value& unwrapped() const;
    // In a "a{s…}" dictionary: the value under `key` (unwrapped when a
    // variant); none when absent or when this is no such dictionary.
    const Value* lookup(const std::string& key) const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    using Data = std::variant<bool, std::int64_t, std::uint64_t, double, std::string, std::vector<Value>>;
    Value(std::string signature, Data data) : signature_(std::move(signature)), data_(std::move(data)) {}

    std::string signature_;
    Data data_;
};

// The signature of several values one after another.
std::string signature_of(const std::vector<Value>& values);

// A readable form for tests and logs: strings in double quotes, arrays in
// [], structs in (), entries as k: v, variants in <>.
std::string to_text(const Value& value);

}  // namespace platform::bus
