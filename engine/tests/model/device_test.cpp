// Paired phones: the exact text of devices.json and the rules of its reader.
#include "model/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using model::Device;

// Any 64-character text serves as the credential hash; the writer copies it into the output
// unchanged.
const std::string kHash(64, 'a');

// Sets only the five required fields: no push token, and not muted.
Device plain() { return Device{"b-1", "Pixel", "android", kHash, 1767225600000, std::nullopt, false}; }

// Each row pins the exact bytes of devices_to_text. The output is a pretty array with two-space
// indentation and a fixed key order: bind, label, platform, credentialHash, pairedAt, then
// pushToken when present, then muted only when true.
TEST(DevicesText, ExactBytes) {
    struct Row {
        const char* name;
        std::vector<Device> list;
        std::string text;
    };
    Device full{"b-2", "iPhone", "ios", kHash, 0, "tok-1", true};
    Device escaped{"b-3", "Ana's \"phone\"\\\n\t\x01 é", "ios", kHash, 5, std::nullopt, false};
    Device token_only{"b-4", "x", "ios", kHash, 5, "", false};
    Device muted_only{"b-5", "x", "ios", kHash, 5, std::nullopt, true};
    const Row kRows[] = {
        {"devices-1.1 no phone", {}, "[]"},
        {"devices-1.2 five keys",
         {plain()},
         "[\n  {\n    \"bind\": \"b-1\",\n    \"label\": \"Pixel\",\n    \"platform\": \"android\",\n"
         "    \"credentialHash\": \"" +
             kHash + "\",\n    \"pairedAt\": 1767225600000\n  }\n]"},
        {"devices-1.3 seven keys, pushToken before muted",
         {full},
         "[\n  {\n    \"bind\": \"b-2\",\n    \"label\": \"iPhone\",\n    \"platform\": \"ios\",\n"
         "    \"credentialHash\": \"" +
             kHash + "\",\n    \"pairedAt\": 0,\n    \"pushToken\": \"tok-1\",\n    \"muted\": true\n  }\n]"},
        {"devices-1.4 label escaping",
         {escaped},
         "[\n  {\n    \"bind\": \"b-3\",\n    \"label\": \"Ana's \\\"phone\\\"\\\\\\n\\t\\u0001 é\",\n"
         "    \"platform\": \"ios\",\n    \"credentialHash\": \"" +
             kHash + "\",\n    \"pairedAt\": 5\n  }\n]"},
        {"devices-1.5 two devices, an empty token written, not muted left out",
         {token_only, muted_only},
         "[\n  {\n    \"bind\": \"b-4\",\n    \"label\": \"x\",\n    \"platform\": \"ios\",\n"
         "    \"credentialHash\": \"" +
             kHash +
             "\",\n    \"pairedAt\": 5,\n    \"pushToken\": \"\"\n  },\n"
             "  {\n    \"bind\": \"b-5\",\n    \"label\": \"x\",\n    \"platform\": \"ios\",\n"
             "    \"credentialHash\": \"" +
             kHash + "\",\n    \"pairedAt\": 5,\n    \"muted\": true\n  }\n]"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::string text = model::devices_to_text(row.list);
        EXPECT_EQ(text, row.text);
        // Reading keeps every field.
        auto back = model::devices_from_text(text);
        ASSERT_TRUE(back.ok()) << back.error().message;
        // Reading each exact text back must give the source list, including the optional token and
        // the muted flag.
        EXPECT_TRUE(*back == row.list);
    }
}

TEST(DevicesText, ReaderRules) {
    const std::string head = R"({"bind":"b","label":"l","platform":"p","credentialHash":"h","pairedAt":1)";
    struct Row {
        const char* name;
        std::string text;
        std::string error;  // empty when it reads
    };
    // A null pushToken reads as absent, but a null muted fails. pairedAt must be a non-negative
    // integer, and 1e3 is refused as floating point even though its value is whole. Missing
    // required keys are reported in field order. One bad element fails the whole list, as do a
    // byte-order mark and text after the array.
    const Row kRows[] = {
        {"read-1.1 pushToken null", "[" + head + R"(,"pushToken":null}])", ""},
        {"read-1.2 muted missing, extra keys", "[" + head + R"(,"x":{"y":[1]},"pushToken2":5}])", ""},
        {"read-1.3 white space around", " \r\n[" + head + "}]\n\t", ""},
        {"read-2.1 muted null", "[" + head + R"(,"muted":null}])", "invalid type: null, expected a boolean"},
        {"read-2.2 pairedAt -1",
         R"([{"bind":"b","label":"l","platform":"p","credentialHash":"h","pairedAt":-1}])",
         "invalid value: integer `-1`, expected u64"},
        {"read-2.3 pairedAt 1.5",
         R"([{"bind":"b","label":"l","platform":"p","credentialHash":"h","pairedAt":1.5}])",
         "invalid type: floating point `1.5`, expected u64"},
        {"read-2.4 pairedAt 1e3",
         R"([{"bind":"b","label":"l","platform":"p","credentialHash":"h","pairedAt":1e3}])",
         "invalid type: floating point `1000.0`, expected u64"},
        {"read-2.5 no credentialHash", R"([{"bind":"b","label":"l","platform":"p","pairedAt":1}])",
         "missing field `credentialHash`"},
        {"read-2.6 required keys in order", R"([{"pairedAt":1}])", "missing field `bind`"},
        {"read-2.7 label before platform", R"([{"bind":"b","pairedAt":1}])", "missing field `label`"},
        {"read-2.8 label null",
         R"([{"bind":"b","label":null,"platform":"p","credentialHash":"h","pairedAt":1}])",
         "invalid type: null, expected a string"},
        {"read-2.9 bind twice", "[" + head + R"(,"bind":"b"}])", "duplicate field `bind`"},
        {"read-2.10 pushToken as a number", "[" + head + R"(,"pushToken":1}])",
         "invalid type: integer `1`, expected a string"},
        {"read-2.11 one bad element rejects the list", "[" + head + "}," + head + R"(,"muted":"yes"}])",
         "invalid type: string, expected a boolean"},
        {"read-2.12 an element in array form", R"([["b","l","p","h",1]])",
         "invalid type: sequence, expected struct Device"},
        {"read-3.1 an object", head + "}", "invalid type: map, expected a sequence"},
        {"read-3.2 empty file", "", "EOF while parsing a value at line 1 column 0"},
        {"read-3.3 byte-order mark", "\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"read-3.4 text after the array", "[] []", "trailing characters at line 1 column 4"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto got = model::devices_from_text(row.text);
        // Every row that reads is built from head alone plus optional keys, so it must give one
        // device with no token and not muted.
        if (row.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            ASSERT_EQ(got->size(), 1u);
            EXPECT_EQ((*got)[0].push_token, std::nullopt);
            EXPECT_FALSE((*got)[0].muted);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        }
    }
}

// Extra keys are dropped: the next save writes the seven known keys only.
TEST(DevicesText, ExtraKeysAreNotWrittenBack) {
    auto got = model::devices_from_text(
        R"([{"bind":"b-1","extra":1,"label":"Pixel","platform":"android","credentialHash":")" + kHash +
        R"(","pairedAt":1767225600000,"muted":false}])");
    ASSERT_TRUE(got.ok());
    // Matching the text written from plain() shows that the extra key is gone and that muted false
    // is left out, so the saved file is the same as one written from scratch.
    EXPECT_EQ(model::devices_to_text(*got), model::devices_to_text({plain()}));
}

}  // namespace
