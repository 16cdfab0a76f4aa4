// Field tables: one small record read under every reading rule, object and
// array forms, enum words, and what an error text may show of the input.
//
// [SECTION] Test record
// [SECTION] Object form, one row per rule
// [SECTION] Repeated keys under last-wins
// [SECTION] Enum words
// [SECTION] Array form
// [SECTION] Strings of the input in error texts
// [SECTION] No partly read record
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json/fields.h"
#include "common/json/reader.h"

namespace pv::json {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Test record

enum class Mode : std::uint8_t { fast, slow, off };
constexpr std::array<std::string_view, 3> kModeWords = {"fast", "slow", "off"};

}  // namespace

template <>
struct WordTable<Mode> {
    static constexpr const auto& words = kModeWords;
};

namespace {

struct Inner {
    std::string name;        // required
    std::uint32_t size = 0;  // bytes

    static const Table<Inner>& json_table() {
        static const Table<Inner> t{"struct Inner",
                                    {
                                        field<&Inner::name>("name"),
                                        field<&Inner::size>("size", Need::defaulted),
                                    }};
        return t;
    }
};

// Two required keys first, so that the array form can be short.
struct Sample {
    std::string id;                   // required
    std::uint32_t count = 0;          // required
    std::optional<std::string> note;  // optional
    std::string label = "none";       // defaulted
    bool on = false;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double ratio = 0;
    std::vector<std::uint32_t> sizes;
    Inner inner;
    Mode mode = Mode::slow;

    static const Table<Sample>& json_table() {
        static const Table<Sample> t{"struct Sample",
                                     {
                                         field<&Sample::id>("id"),
                                         field<&Sample::count>("count"),
                                         field<&Sample::note>("note", Need::optional),
                                         field<&Sample::label>("label", Need::defaulted),
                                         field<&Sample::on>("on", Need::defaulted),
                                         field<&Sample::u8>("u8", Need::defaulted),
                                         field<&Sample::u16>("u16", Need::defaulted),
                                         field<&Sample::u32>("u32", Need::defaulted),
                                         field<&Sample::u64>("u64", Need::defaulted),
                                         field<&Sample::i64>("i64", Need::defaulted),
                                         field<&Sample::ratio>("ratio", Need::defaulted),
                                         field<&Sample::sizes>("sizes", Need::defaulted),
                                         field<&Sample::inner>("inner", Need::defaulted),
                                         field<&Sample::mode>("mode", Need::defaulted),
                                     }};
        return t;
    }
};

// The fields that differ from a default Sample, in table order: "id=a count=1 on=true".
std::string summary(const Sample& s) {
    const Sample d;
    std::string out;
    auto put = [&](bool differs, const std::string& text) {
        if (!differs) return;
        if (!out.empty()) out += ' ';
        out += text;
    };
    auto list = [](const std::vector<std::uint32_t>& v) {
        std::string t = "[";
        for (std::size_t i = 0; i < v.size(); ++i) t += (i ? "," : "") + std::to_string(v[i]);
        return t + "]";
    };
    put(s.id != d.id, "id=" + s.id);
    put(s.count != d.count, "count=" + std::to_string(s.count));
    put(s.note.has_value(), "note=" + s.note.value_or(""));
    put(s.label != d.label, "label=" + s.label);
    put(s.on != d.on, s.on ? "on=true" : "on=false");
    put(s.u8 != d.u8, "u8=" + std::to_string(s.u8));
    put(s.u16 != d.u16, "u16=" + std::to_string(s.u16));
    put(s.u32 != d.u32, "u32=" + std::to_string(s.u32));
    put(s.u64 != d.u64, "u64=" + std::to_string(s.u64));
    put(s.i64 != d.i64, "i64=" + std::to_string(s.i64));
    put(s.ratio != d.ratio, "ratio=" + format_float(s.ratio));
    put(s.sizes != d.sizes, "sizes=" + list(s.sizes));
    put(s.inner.name != d.inner.name || s.inner.size != d.inner.size,
        "inner=" + s.inner.name + "/" + std::to_string(s.inner.size));
    put(s.mode != d.mode, "mode=" + std::string(kModeWords[static_cast<std::size_t>(s.mode)]));
    return out.empty() ? "(defaults)" : out;
}

// Parses the text and reads a Sample from it: the summary, or the error text.
std::string read_sample(std::string_view text, const ReadOptions& o = kEngineRules) {
    auto v = parse(text);
    if (!v.ok()) return "parse: " + v.error().message;
    auto s = read<Sample>(*v, o);
    return s.ok() ? summary(*s) : s.error().message;
}

struct Row {
    const char* name;
    const char* text;
    const char* want;  // the summary of the record read, or the exact error
};

void run_rows(std::span<const Row> rows, const ReadOptions& o = kEngineRules) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_sample(row.text, o), row.want);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Object form, one row per rule

TEST(JsonFields, ObjectFormUnderEveryRule) {
    static const Row rows[] = {
        {"fields-0.1", R"({"id":"a","count":1})", "id=a count=1"},

        // Keys match byte for byte; no key has a second form.
        {"fields-1.1", R"({"ID":"x","id":"a","count":1})", "id=a count=1"},
        {"fields-1.2", R"({"id ":"x","count":1})", "missing field `id`"},
        {"fields-1.3", R"({"Id":"x","count":1})", "missing field `id`"},
        {"fields-1.4", R"({"id":"a","count":1,"u_8":9,"U8":9})", "id=a count=1"},

        // Unknown keys are skipped whatever their value, any number of times.
        {"fields-2.1", R"({"x":[{"y":[1,{"z":null}]}],"id":"a","x":"s","count":1,"z":1e300,"w":-5})",
         "id=a count=1"},
        {"fields-2.2", R"({"id":"a","count":1,"startTime":{"a":[[[]]]},"startTime":true})", "id=a count=1"},

        // A known key may appear once, even with the same value twice.
        {"fields-3.1", R"({"id":"a","id":"a","count":1})", "duplicate field `id`"},
        {"fields-3.2", R"({"id":"a","count":1,"sizes":[],"sizes":[]})", "duplicate field `sizes`"},
        {"fields-3.3", R"({"id":"a","count":1,"note":null,"note":"x"})", "duplicate field `note`"},
        // The second value is never read: duplicate, not its type error.
        {"fields-3.4", R"({"id":"a","count":1,"u8":1,"u8":"x"})", "duplicate field `u8`"},

        // Order does not matter.
        {"fields-4.1", R"({"mode":"off","count":2,"on":true,"id":"b"})", "id=b count=2 on=true mode=off"},

        // A missing required key; the first in table order is named.
        {"fields-5.1", R"({"count":1})", "missing field `id`"},
        {"fields-5.2", R"({"id":"a"})", "missing field `count`"},
        {"fields-5.3", R"({})", "missing field `id`"},
        {"fields-5.4", R"({"count":1,"label":"x"})", "missing field `id`"},

        // An optional key missing or null is absent; the empty string is present.
        {"fields-6.1", R"({"id":"a","count":1,"note":null})", "id=a count=1"},
        {"fields-6.2", R"({"id":"a","count":1,"note":""})", "id=a count=1 note="},
        {"fields-6.3", R"({"id":"a","count":1,"note":"hi"})", "id=a count=1 note=hi"},
        {"fields-6.4", R"({"id":"a","count":1,"note":5})", "invalid type: integer `5`, expected a string"},

        // A defaulted key missing keeps its default; null is a type error, as for a required key.
        {"fields-7.1", R"({"id":"a","count":1})", "id=a count=1"},
        {"fields-7.2", R"({"id":"a","count":1,"label":"x"})", "id=a count=1 label=x"},
        {"fields-7.3", R"({"id":"a","count":1,"label":null})", "invalid type: null, expected a string"},
        {"fields-7.4", R"({"id":"a","count":1,"on":null})", "invalid type: null, expected a boolean"},
        {"fields-7.5", R"({"id":"a","count":1,"u8":null})", "invalid type: null, expected u8"},
        {"fields-7.6", R"({"id":"a","count":1,"ratio":null})", "invalid type: null, expected f64"},
        {"fields-7.7", R"({"id":"a","count":1,"sizes":null})", "invalid type: null, expected a sequence"},
        {"fields-7.8", R"({"id":"a","count":1,"inner":null})", "invalid type: null, expected struct Inner"},
        {"fields-7.9", R"({"id":"a","count":1,"mode":null})",
         "invalid type: null, expected one of `fast`, `slow`, `off`"},
        {"fields-7.10", R"({"id":null,"count":1})", "invalid type: null, expected a string"},
        {"fields-7.11", R"({"id":"a","count":null})", "invalid type: null, expected u32"},

        // Texts take only strings; nothing is converted.
        {"fields-8.1", R"({"id":"","count":1})", "count=1"},
        {"fields-8.2", R"({"id":5,"count":1})", "invalid type: integer `5`, expected a string"},
        {"fields-8.3", R"({"id":-5,"count":1})", "invalid type: integer `-5`, expected a string"},
        {"fields-8.4", R"({"id":1.5,"count":1})", "invalid type: floating point `1.5`, expected a string"},
        {"fields-8.5", R"({"id":true,"count":1})", "invalid type: boolean `true`, expected a string"},
        {"fields-8.6", R"({"id":["a"],"count":1})", "invalid type: sequence, expected a string"},
        {"fields-8.7", R"({"id":{"a":1},"count":1})", "invalid type: map, expected a string"},
        {"fields-8.8", R"({"id":"a\u00e9\n","count":1})", "id=a\xc3\xa9\n count=1"},

        // Integers: no fraction or exponent, within the width and sign.
        {"fields-9.1", R"({"id":"a","count":1,"u8":255,"u16":65535,"u32":4294967295})",
         "id=a count=1 u8=255 u16=65535 u32=4294967295"},
        {"fields-9.2", R"({"id":"a","count":1,"u64":18446744073709551615})",
         "id=a count=1 u64=18446744073709551615"},
        {"fields-9.3", R"({"id":"a","count":1,"i64":-9223372036854775808})",
         "id=a count=1 i64=-9223372036854775808"},
        {"fields-9.4", R"({"id":"a","count":1,"i64":9223372036854775807})",
         "id=a count=1 i64=9223372036854775807"},
        {"fields-9.5", R"({"id":"a","count":1,"u8":-0})", "id=a count=1"},
        {"fields-9.6", R"({"id":"a","count":1,"u8":256})", "invalid value: integer `256`, expected u8"},
        {"fields-9.7", R"({"id":"a","count":1,"u16":65536})", "invalid value: integer `65536`, expected u16"},
        {"fields-9.8", R"({"id":"a","count":1,"u32":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"fields-9.9", R"({"id":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
        {"fields-9.10", R"({"id":"a","count":1,"u64":-1})", "invalid value: integer `-1`, expected u64"},
        {"fields-9.11", R"({"id":"a","count":1,"u8":-9223372036854775808})",
         "invalid value: integer `-9223372036854775808`, expected u8"},
        {"fields-9.12", R"({"id":"a","count":1,"i64":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"fields-9.13", R"({"id":"a","count":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {"fields-9.14", R"({"id":"a","count":1e3})", "invalid type: floating point `1000.0`, expected u32"},
        {"fields-9.15", R"({"id":"a","count":1,"u8":0.0})",
         "invalid type: floating point `0.0`, expected u8"},
        {"fields-9.16", R"({"id":"a","count":1,"u64":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u64"},
        {"fields-9.17", R"({"id":"a","count":1,"i64":-9223372036854775809})",
         "invalid type: floating point `-9223372036854775808.0`, expected i64"},
        {"fields-9.18", R"({"id":"a","count":1,"u16":-2.5e-3})",
         "invalid type: floating point `-0.0025`, expected u16"},
        {"fields-9.19", R"({"id":"a","count":"1"})", "invalid type: string, expected u32"},
        {"fields-9.20", R"({"id":"a","count":true})", "invalid type: boolean `true`, expected u32"},
        {"fields-9.21", R"({"id":"a","count":[1]})", "invalid type: sequence, expected u32"},

        // A float field takes any number; an integer becomes the nearest float.
        {"fields-9.30", R"({"id":"a","count":1,"ratio":2})", "id=a count=1 ratio=2.0"},
        {"fields-9.31", R"({"id":"a","count":1,"ratio":-3})", "id=a count=1 ratio=-3.0"},
        {"fields-9.32", R"({"id":"a","count":1,"ratio":0.25})", "id=a count=1 ratio=0.25"},
        {"fields-9.33", R"({"id":"a","count":1,"ratio":18446744073709551615})",
         "id=a count=1 ratio=18446744073709551616.0"},
        {"fields-9.34", R"({"id":"a","count":1,"ratio":"0.5"})", "invalid type: string, expected f64"},

        // Booleans are only true and false.
        {"fields-10.1", R"({"id":"a","count":1,"on":true})", "id=a count=1 on=true"},
        {"fields-10.2", R"({"id":"a","count":1,"on":false})", "id=a count=1"},
        {"fields-10.3", R"({"id":"a","count":1,"on":1})", "invalid type: integer `1`, expected a boolean"},
        {"fields-10.4", R"({"id":"a","count":1,"on":0})", "invalid type: integer `0`, expected a boolean"},
        {"fields-10.5", R"({"id":"a","count":1,"on":"true"})", "invalid type: string, expected a boolean"},
        {"fields-10.6", R"({"id":"a","count":1,"on":[]})", "invalid type: sequence, expected a boolean"},

        // Lists: an array, every element valid, the first bad element fails the record.
        {"fields-11.1", R"({"id":"a","count":1,"sizes":[]})", "id=a count=1"},
        {"fields-11.2", R"({"id":"a","count":1,"sizes":[3,1,2]})", "id=a count=1 sizes=[3,1,2]"},
        {"fields-11.3", R"({"id":"a","count":1,"sizes":[1,"2"]})", "invalid type: string, expected u32"},
        {"fields-11.4", R"({"id":"a","count":1,"sizes":[1,-2,"x"]})",
         "invalid value: integer `-2`, expected u32"},
        {"fields-11.5", R"({"id":"a","count":1,"sizes":[null]})", "invalid type: null, expected u32"},
        {"fields-11.6", R"({"id":"a","count":1,"sizes":[[1]]})", "invalid type: sequence, expected u32"},
        {"fields-11.7", R"({"id":"a","count":1,"sizes":{"0":1}})", "invalid type: map, expected a sequence"},
        {"fields-11.8", R"({"id":"a","count":1,"sizes":"1,2"})", "invalid type: string, expected a sequence"},
        {"fields-11.9", R"({"id":"a","count":1,"sizes":1})",
         "invalid type: integer `1`, expected a sequence"},

        // A nested record is read under the same rules.
        {"fields-12.1", R"({"id":"a","count":1,"inner":{"name":"n"}})", "id=a count=1 inner=n/0"},
        {"fields-12.2", R"({"id":"a","count":1,"inner":{"size":4,"x":[],"name":"n"}})",
         "id=a count=1 inner=n/4"},
        {"fields-12.3", R"({"id":"a","count":1,"inner":{"size":4}})", "missing field `name`"},
        {"fields-12.4", R"({"id":"a","count":1,"inner":{"name":"n","name":"m"}})", "duplicate field `name`"},
        {"fields-12.5", R"({"id":"a","count":1,"inner":{"name":"n","size":-1}})",
         "invalid value: integer `-1`, expected u32"},
        {"fields-12.6", R"({"id":"a","count":1,"inner":"n"})", "invalid type: string, expected struct Inner"},
        {"fields-12.7", R"({"id":"a","count":1,"inner":7})",
         "invalid type: integer `7`, expected struct Inner"},
        {"fields-12.8", R"({"id":"a","count":1,"inner":["n",4]})", "id=a count=1 inner=n/4"},
        {"fields-12.9", R"({"id":"a","count":1,"inner":{}})", "missing field `name`"},

        // Enum words: an exact byte match, the full list in the error.
        {"fields-13.1", R"({"id":"a","count":1,"mode":"fast"})", "id=a count=1 mode=fast"},
        {"fields-13.2", R"({"id":"a","count":1,"mode":"off"})", "id=a count=1 mode=off"},
        {"fields-13.3", R"({"id":"a","count":1,"mode":"Fast"})",
         "unknown variant `<4 bytes>`, expected one of `fast`, `slow`, `off`"},
        {"fields-13.4", R"({"id":"a","count":1,"mode":"fast "})",
         "unknown variant `<5 bytes>`, expected one of `fast`, `slow`, `off`"},
        {"fields-13.5", R"({"id":"a","count":1,"mode":""})",
         "unknown variant ``, expected one of `fast`, `slow`, `off`"},
        {"fields-13.6", R"({"id":"a","count":1,"mode":"fas"})",
         "unknown variant `fas`, expected one of `fast`, `slow`, `off`"},
        {"fields-13.7", R"({"id":"a","count":1,"mode":1})",
         "invalid type: integer `1`, expected one of `fast`, `slow`, `off`"},
        {"fields-13.8", R"({"id":"a","count":1,"mode":{"fast":null}})",
         "invalid type: map, expected one of `fast`, `slow`, `off`"},

        // The first fault, in the order of the text, fails the whole record.
        {"fields-14.1", R"({"u8":256,"on":1,"id":5})", "invalid value: integer `256`, expected u8"},
        {"fields-14.2", R"({"on":1,"u8":256})", "invalid type: integer `1`, expected a boolean"},
        {"fields-14.3", R"({"id":5})", "invalid type: integer `5`, expected a string"},
        {"fields-14.4", R"({"id":"a","id":5})", "duplicate field `id`"},
        {"fields-14.5", R"({"inner":{"size":1},"id":5})", "missing field `name`"},
        {"fields-14.6", R"({"id":"a","count":1,"sizes":[1,"x",-1],"mode":"x"})",
         "invalid type: string, expected u32"},
    };
    run_rows(rows);
}

// ---------------------------------------------------------------------------
// [SECTION] Repeated keys under last-wins

TEST(JsonFields, RepeatedKeyLastWins) {
    static const Row rows[] = {
        {"lastwins-1.1", R"({"id":"a","id":"b","count":1})", "id=b count=1"},
        // The tree holds the last value: an earlier bad one is never read.
        {"lastwins-1.2", R"({"id":5,"count":1,"id":"b"})", "id=b count=1"},
        {"lastwins-1.3", R"({"id":"a","count":1,"u8":1,"u8":256})",
         "invalid value: integer `256`, expected u8"},
        {"lastwins-1.4", R"({"id":"a","count":1,"note":"x","note":null})", "id=a count=1"},
        {"lastwins-1.5", R"({"id":"a","count":1,"inner":{"name":"n","name":"m"}})", "id=a count=1 inner=m/0"},
        {"lastwins-1.6", R"({"id":"a","count":1,"sizes":[1],"sizes":[2,3]})", "id=a count=1 sizes=[2,3]"},
        {"lastwins-1.7", R"({"count":1,"count":2})", "missing field `id`"},
    };
    run_rows(rows, ReadOptions{.duplicates = Duplicates::last_wins});
}

// ---------------------------------------------------------------------------
// [SECTION] Enum words

enum class Pair : std::uint8_t { left, right };
constexpr std::array<std::string_view, 2> kPairWords = {"left", "right"};
enum class Lone : std::uint8_t { only };
constexpr std::array<std::string_view, 1> kLoneWords = {"only"};

}  // namespace

template <>
struct WordTable<Pair> {
    static constexpr const auto& words = kPairWords;
};
template <>
struct WordTable<Lone> {
    static constexpr const auto& words = kLoneWords;
};

namespace {

template <class E>
std::string read_enum(std::string_view text, const ReadOptions& o = kEngineRules) {
    auto v = parse(text);
    if (!v.ok()) return "parse: " + v.error().message;
    E e{};
    auto st = read_value(*v, e, o);
    return st.ok() ? std::to_string(static_cast<int>(e)) : st.error().message;
}

TEST(JsonFields, EnumWordLists) {
    struct EnumRow {
        const char* name;
        std::string got;
        const char* want;
    };
    const EnumRow rows[] = {
        {"enum-1.1", read_enum<Pair>(R"("right")"), "1"},
        {"enum-1.2", read_enum<Pair>(R"("up")"), "unknown variant `up`, expected `left` or `right`"},
        {"enum-1.3", read_enum<Lone>(R"("only")"), "0"},
        {"enum-1.4", read_enum<Lone>(R"("other")"), "unknown variant `other`, expected `only`"},
        {"enum-1.5", read_enum<Mode>(R"("SLOW")"),
         "unknown variant `<4 bytes>`, expected one of `fast`, `slow`, `off`"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got, row.want);
    }
}

// The single-key object form, { "word": null }, where a reader allows it.
TEST(JsonFields, EnumSingleKeyMaps) {
    static const Row rows[] = {
        {"enummap-1.1", R"({"id":"a","count":1,"mode":"fast"})", "id=a count=1 mode=fast"},
        {"enummap-1.2", R"({"id":"a","count":1,"mode":{"off":null}})", "id=a count=1 mode=off"},
        {"enummap-1.3", R"({"id":"a","count":1,"mode":{"off":1}})",
         "invalid type: integer `1`, expected unit"},
        {"enummap-1.4", R"({"id":"a","count":1,"mode":{"off":{}}})", "invalid type: map, expected unit"},
        {"enummap-1.5", R"({"id":"a","count":1,"mode":{"off":"x"}})", "invalid type: string, expected unit"},
        {"enummap-1.6", R"({"id":"a","count":1,"mode":{}})",
         "invalid value: map, expected map with a single key"},
        {"enummap-1.7", R"({"id":"a","count":1,"mode":{"off":null,"fast":null}})",
         "invalid value: map, expected map with a single key"},
        {"enummap-1.8", R"({"id":"a","count":1,"mode":{"Off":null}})",
         "unknown variant `<3 bytes>`, expected one of `fast`, `slow`, `off`"},
        {"enummap-1.9", R"({"id":"a","count":1,"mode":1})",
         "invalid type: integer `1`, expected string or map"},
        {"enummap-1.10", R"({"id":"a","count":1,"mode":["off"]})",
         "invalid type: sequence, expected string or map"},
        {"enummap-1.11", R"({"id":"a","count":1,"mode":null})", "invalid type: null, expected string or map"},
    };
    run_rows(rows, ReadOptions{.enum_single_key_maps = true});
}

// ---------------------------------------------------------------------------
// [SECTION] Array form

struct One {
    std::string v;

    static const Table<One>& json_table() {
        static const Table<One> t{"struct variant Request::One", {field<&One::v>("v")}};
        return t;
    }
};

// A record whose array form needs every element, even under lenient rules.
struct Triple {
    std::string a;
    std::uint32_t b = 0;
    std::optional<bool> c;

    static const Table<Triple>& json_table() {
        static const Table<Triple> t{"struct Triple",
                                     {
                                         field<&Triple::a>("a", Need::defaulted),
                                         field<&Triple::b>("b", Need::defaulted),
                                         field<&Triple::c>("c", Need::optional),
                                     },
                                     /*array_needs_all=*/true};
        return t;
    }
};

template <class T>
std::string read_error(std::string_view text, const ReadOptions& o) {
    auto v = parse(text);
    if (!v.ok()) return "parse: " + v.error().message;
    auto r = read<T>(*v, o);
    return r.ok() ? "(read)" : r.error().message;
}

constexpr ReadOptions kLenient{.lenient_arrays = true};

TEST(JsonFields, ArrayFormStrict) {
    static const Row rows[] = {
        {"array-1.1", R"(["a",1])", "id=a count=1"},
        {"array-1.2", R"(["a",1,null,"l",true,8,16,32,64,-64,0.5,[1],["n",2],"off"])",
         "id=a count=1 label=l on=true u8=8 u16=16 u32=32 u64=64 i64=-64 ratio=0.5 sizes=[1] inner=n/2 "
         "mode=off"},
        // Short before a required field.
        {"array-1.3", R"(["a"])", "invalid length 1, expected struct Sample with 14 elements"},
        {"array-1.4", R"([])", "invalid length 0, expected struct Sample with 14 elements"},
        // Too long.
        {"array-1.5", R"(["a",1,null,"l",true,8,16,32,64,-64,0.5,[1],["n",2],"off",0])",
         "invalid length 15, expected 14 elements in sequence"},
        // A bad element fails before the length is judged.
        {"array-1.6", R"([5])", "invalid type: integer `5`, expected a string"},
        {"array-1.7", R"(["a",1,null,"l",true,8,16,32,64,-64,0.5,[1],["n",2],"on",0])",
         "unknown variant `on`, expected one of `fast`, `slow`, `off`"},
        {"array-1.8", R"(["a",1,null,null])", "invalid type: null, expected a string"},
        {"array-1.9", R"(["a",1,null,"l",true,8,16,32,64,-64,0.5,[1],[]])",
         "invalid length 0, expected struct Inner with 2 elements"},
    };
    run_rows(rows);
    EXPECT_EQ(read_error<One>(R"([])", kEngineRules),
              "invalid length 0, expected struct variant Request::One with 1 element");
    EXPECT_EQ(read_error<One>(R"(["x","y"])", kEngineRules),
              "invalid length 2, expected 1 element in sequence");
    EXPECT_EQ(read_error<Triple>(R"(["x",1])", kEngineRules),
              "invalid length 2, expected struct Triple with 3 elements");
}

TEST(JsonFields, ArrayFormLenient) {
    static const Row rows[] = {
        {"lenient-1.1", R"([])", "(defaults)"},
        {"lenient-1.2", R"(["a"])", "id=a"},
        {"lenient-1.3", R"(["a",1,"n"])", "id=a count=1 note=n"},
        {"lenient-1.4", R"(["a",1,null,"l",true,8,16,32,64,-64,0.5,[1],["n",2],"off",0])",
         "invalid length 15, expected fewer elements in array"},
        {"lenient-1.5", R"(["a",1,null,"l",true,8,16,32,64,-64,0.5,[1],["n",2],"off",0,0,0])",
         "invalid length 17, expected fewer elements in array"},
        {"lenient-1.6", R"(["a",1,null,"l",true,8,16,32,64,-64,0.5,[1],[],"off"])",
         "id=a count=1 label=l on=true u8=8 "
         "u16=16 u32=32 u64=64 i64=-64 "
         "ratio=0.5 sizes=[1] mode=off"},
        // A type fault comes before the extra element.
        {"lenient-1.7", R"(["a",1,null,"l",2,8,16,32,64,-64,0.5,[1],["n",2],"off",0])",
         "invalid type: integer `2`, expected a boolean"},
        {"lenient-1.8", R"({"id":"a","count":1,"inner":["n",1,2]})",
         "invalid length 3, expected fewer elements in array"},
    };
    run_rows(rows, kLenient);
    EXPECT_EQ(read_error<Triple>(R"(["x",1,null])", kLenient), "(read)");
    EXPECT_EQ(read_error<Triple>(R"(["x",1])", kLenient),
              "invalid length 2, expected struct Triple with 3 elements");
    EXPECT_EQ(read_error<Triple>(R"([5])", kLenient), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_error<Triple>(R"(["x",1,null,4])", kLenient),
              "invalid length 4, expected fewer elements in array");
}

// ---------------------------------------------------------------------------
// [SECTION] Strings of the input in error texts

// A token pasted into the wrong key must not reach a log through an error text.
TEST(JsonFields, ErrorTextsHideInputStrings) {
    constexpr const char* kSecret = "sk-live-4f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c";
    struct SecretRow {
        const char* name;
        const char* text;  // `$` stands for the secret
        const char* hidden;
        const char* shown;  // under echo_strings; `$` stands for the secret
    };
    static const SecretRow rows[] = {
        {"secret-1.1", R"({"id":"a","count":"$"})", "invalid type: string, expected u32",
         "invalid type: string \"$\", expected u32"},
        {"secret-1.2", R"({"id":"a","count":1,"on":"$"})", "invalid type: string, expected a boolean",
         "invalid type: string \"$\", expected a boolean"},
        {"secret-1.3", R"({"id":"a","count":1,"sizes":[1,"$"]})", "invalid type: string, expected u32",
         "invalid type: string \"$\", expected u32"},
        {"secret-1.4", R"({"id":"a","count":1,"inner":"$"})", "invalid type: string, expected struct Inner",
         "invalid type: string \"$\", expected struct Inner"},
        {"secret-1.5", R"({"id":"a","count":1,"inner":{"name":"n","size":"$"}})",
         "invalid type: string, expected u32", "invalid type: string \"$\", expected u32"},
        {"secret-1.6", R"({"id":"a","count":1,"mode":"$"})",
         "unknown variant `<40 bytes>`, expected one of `fast`, `slow`, `off`",
         "unknown variant `$`, expected one of `fast`, `slow`, `off`"},
        {"secret-1.7", R"(["a",1,null,"l","$"])", "invalid type: string, expected a boolean",
         "invalid type: string \"$\", expected a boolean"},
        {"secret-1.8", R"("$")", "invalid type: string, expected struct Sample",
         "invalid type: string \"$\", expected struct Sample"},
    };
    auto fill = [&](std::string s) {
        for (auto p = s.find('$'); p != std::string::npos; p = s.find('$')) s.replace(p, 1, kSecret);
        return s;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = fill(row.text);
        const std::string hidden = read_sample(text);
        EXPECT_EQ(hidden, row.hidden);
        EXPECT_EQ(hidden.find("4f9a8b7c"), std::string::npos);
        EXPECT_EQ(read_sample(text, ReadOptions{.echo_strings = true}), fill(row.shown));
    }
    // The single-key form hides the key and the value alike.
    const ReadOptions maps{.enum_single_key_maps = true};
    EXPECT_EQ(read_sample(fill(R"({"id":"a","count":1,"mode":{"$":null}})"), maps),
              "unknown variant `<40 bytes>`, expected one of `fast`, `slow`, `off`");
    EXPECT_EQ(read_sample(fill(R"({"id":"a","count":1,"mode":{"off":"$"}})"), maps),
              "invalid type: string, expected unit");
    // A word that is not plain is hidden however short it is; shown, it is escaped.
    EXPECT_EQ(read_sample(R"({"id":"a","count":1,"mode":"a\"b"})"),
              "unknown variant `<3 bytes>`, expected one of `fast`, `slow`, `off`");
    EXPECT_EQ(read_sample(R"({"id":"a","count":"x\"y\n"})", ReadOptions{.echo_strings = true}),
              "invalid type: string \"x\\\"y\\n\", expected u32");
}

// An unknown word is shown only when it is a plain word: at most 32 of a-z,
// '.', '_' and '-'. Keys and tokens sent as a `type` or `kind` have digits or
// capitals in them and reach the log as their length only.
TEST(JsonFields, UnknownWordsShownOnlyWhenPlain) {
    struct EchoRow {
        const char* name;
        std::string word;
        std::string shown;
    };
    const EchoRow rows[] = {
        {"echo-1.1 a plain word", "refresh", "refresh"},
        {"echo-1.2 dots, underscores and hyphens", "card.answer_x-y", "card.answer_x-y"},
        {"echo-1.3 the empty word", "", ""},
        {"echo-1.4 32 letters", std::string(32, 'a'), std::string(32, 'a')},
        {"echo-2.1 33 letters", std::string(33, 'a'), "<33 bytes>"},
        {"echo-2.2 a capital", "Refresh", "<7 bytes>"},
        {"echo-2.3 a digit", "ask2", "<4 bytes>"},
        {"echo-2.4 a blank", "claude ", "<7 bytes>"},
        {"echo-2.5 an Anthropic key", "sk-ant-api03-abcdefghijkl", "<25 bytes>"},
        {"echo-2.6 a GitHub token", "ghp_0123456789abcdef", "<20 bytes>"},
        {"echo-2.7 a short JWT", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIi.x", "<31 bytes>"},
        {"echo-2.8 an AWS key id", "AKIAIOSFODNN7EXAMPLE", "<20 bytes>"},
        {"echo-2.9 32 hex digits", "0123456789abcdef0123456789abcdef", "<32 bytes>"},
        {"echo-2.10 a non-ASCII letter", "caf\xC3\xA9", "<5 bytes>"},
    };
    for (const EchoRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::json::plain_word(row.word), row.shown == row.word);
        const std::string text = R"({"id":"a","count":1,"mode":")" + row.word + "\"}";
        EXPECT_EQ(read_sample(text),
                  "unknown variant `" + row.shown + "`, expected one of `fast`, `slow`, `off`");
    }
}

// ---------------------------------------------------------------------------
// [SECTION] No partly read record

// A read that fails leaves the record it was given as it was.
TEST(JsonFields, FailedReadKeepsTarget) {
    struct KeepRow {
        const char* name;
        const char* text;
    };
    static const KeepRow rows[] = {
        {"keep-1.1", R"({"id":"new","count":2,"u8":256})"},
        {"keep-1.2", R"({"id":"new","count":2,"inner":{"name":"m","size":"x"}})"},
        {"keep-1.3", R"({"id":"new","count":2,"sizes":[4,5,-6]})"},
        {"keep-1.4", R"(["new",2,"n","l",true,1,1,1,1,1,1.5,[],["m"],"fast",0])"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sample s;
        s.id = "old";
        s.count = 1;
        s.sizes = {9};
        s.inner.name = "i";
        auto v = parse(row.text);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_FALSE(read_value(*v, s).ok());
        EXPECT_EQ(summary(s), "id=old count=1 sizes=[9] inner=i/0");
    }
}

// Tables wider than a machine word still see every key.
struct Wide {
    std::vector<std::uint32_t> got;  // one slot per key

    static const Table<Wide>& json_table() {
        static const Table<Wide> t = [] {
            Table<Wide> w{"struct Wide", {}};
            static std::vector<std::string> keys;
            for (int i = 0; i < 80; ++i) keys.push_back("k" + std::to_string(i));
            for (const auto& k : keys) w.fields.push_back(custom<Wide, read_slot>(k, Need::required));
            return w;
        }();
        return t;
    }
    static Status read_slot(const Value& v, Wide& w, const ReadOptions& o) {
        std::uint32_t n = 0;
        auto st = read_value(v, n, o);
        if (st.ok()) w.got.push_back(n);
        return st;
    }
};

TEST(JsonFields, WideTableSeesEveryKey) {
    std::string all = "{";
    for (int i = 0; i < 80; ++i) all += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    std::string dup = all + ",\"k79\":1}";
    std::string missing = all.substr(0, all.rfind(",\"k79\"")) + "}";
    all += "}";

    auto ok = parse(all);
    ASSERT_TRUE(ok.ok());
    auto w = read<Wide>(*ok);
    ASSERT_TRUE(w.ok()) << w.error().message;
    EXPECT_EQ(w->got.size(), 80u);
    EXPECT_EQ(read_error<Wide>(dup, kEngineRules), "duplicate field `k79`");
    EXPECT_EQ(read_error<Wide>(missing, kEngineRules), "missing field `k79`");
}

}  // namespace
}  // namespace pv::json
