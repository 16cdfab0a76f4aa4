// The JSON value tree that every reader of outside input works on.
//
// Unlike a general-purpose JSON library it keeps what the strict readers need:
// object members in the order of the text, repeated keys (a reader decides what
// a repeated key means), the form a number was written in (unsigned, negative
// integer, or one with a fraction or exponent) and where in the text each value
// and key began, for error positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv::json {

// Line and column in the text, both from 1; 0 when the value was built in code.
struct Pos {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// How a number was written: an integer without sign that fits 64 bits, a
// negative integer that fits 64 bits, or anything else (a fraction, an
// exponent, or an integer too large for either integer form).
enum class NumKind : std::uint8_t { U64, I64, F64 };

struct Member;

class Value {
public:
    Value() = default;  // null

    static Value boolean(bool b);
    static Value u64(std::uint64_t n);
    static Value i64(std::int64_t n);  // a non-negative n is stored as U64
    static Value f64(double d);
    static Value string(std::string s);
    // The empty forms are overloads, not default arguments: a default
    // argument would need Member complete here, which clang enforces.
    static Value array();
    static Value array(std::vector<Value> items);
    static Value object();
    static Value object(std::vector<Member> members);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_number() const { return kind_ == Kind::Number; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }

    bool as_bool() const { return b_; }
    NumKind num_kind() const { return nk_; }
    std::uint64_t as_u64() const { return n_.u; }  // valid for NumKind::U64
    std::int64_t as_i64() const { return n_.i; }   // valid for NumKind::I64
    double as_f64() const;                         // any number, converted
    const std::string& as_string() const { return str_; }
    std::string& as_string() { return str_; }
    const std::vector<Value>& items() const { return arr_; }
    std::vector<Value>& items() { return arr_; }
    const std::vector<Member>& members() const { return obj_; }
    std::vector<Member>& members() { return obj_; }

    // The first member with this key, or null when there is none.
    const Value* find(std::string_view key) const;
    // The last member with this key (what a "last one wins" reader sees).
    const Value* find_last(std::string_view key) const;

    Pos pos() const { return pos_; }
    void set_pos(Pos p) { pos_ = p; }

private:
    Kind kind_ = Kind::Null;
    NumKind nk_ = NumKind::U64;
    bool b_ = false;
    union {
        std::uint64_t u;
        std::int64_t i;
        double d;
    } n_{0};
    std::string str_;
    std::vector<Value> arr_;
    std::vector<Member> obj_;
    Pos pos_;
};

struct Member {
    std::string key;
    Value value;
    Pos key_pos;  // where the key's opening quote stood
};

// Describes a value as read errors name it: null, boolean `true`, integer `5`,
// floating point `1.5`, string, sequence, map. A string's text is shown
// ("string \"abc\"") only when echo_strings is set: errors that may reach a log
// never carry a string from the input.
std::string describe(const Value& v, bool echo_strings = false);

// A number as error texts show it: shortest form, and ".0" after a whole float.
std::string format_float(double d);

}  // namespace pv::json
