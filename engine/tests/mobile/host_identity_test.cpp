// phone/host.json: made once, private, in its fixed key order; read with the
// tolerance it promises; and left untouched when it does not read.
#include "mobile/host_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/whole_file.h"
#include "mobile/key_text.h"
#include "mobile/uuid_text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using mobile::host::HostIdentity;
using testing_support::TempDir;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

// RFC 8032, test 1: the seed and its public key.
constexpr const char* kSeed = "nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A";
constexpr const char* kSeedPublic = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
constexpr const char* kSecret = "AAOUQcKWAjlOICtPVF3QEyQEBmHSUZHGCWpkAhzeDp3";

std::string file_text(const std::string& seed, const std::string& secret, const std::string& tail = "") {
    return "{\n  \"hostId\": \"5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5\",\n  \"signSeed\": \"" + seed +
           "\",\n  \"staticSecret\": \"" + secret +
           "\",\n  \"staticPublic\": \"any text\",\n  \"canvasId\": "
           "\"c0ffee00-1234-4abc-9def-0123456789ab\"" +
           tail + "\n}";
}

TEST(HostIdentity, MadeOnFirstLoad) {
    TempDir tmp;
    // Both levels below the temporary directory are missing here, so load has to create the
    // directories itself.
    const fs::path dir = tmp.path() / "support" / "phone";
    auto id = HostIdentity::load(dir);
    ASSERT_TRUE(id.ok()) << id.error().full_text();

    // The directory must be owner-only and the file owner read-write, whatever mode the process
    // umask would give.
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "host.json"), 0600u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"host.json"});  // no temporary file left

    const std::string text = pv::read_whole_file(dir / "host.json").value();
    // The file on disk is exactly what to_text produces, so a later load can be compared with it
    // byte for byte.
    EXPECT_EQ(text, id->to_text());
    // rfind from position 0 matches only at the start, so the text must open with this exact
    // layout, not merely contain the same keys.
    EXPECT_EQ(text.rfind("{\n  \"hostId\": \"", 0), 0u) << text;
    auto v = pv::json::parse(text);
    ASSERT_TRUE(v.ok());
    std::vector<std::string> keys;
    for (const auto& m : v->members()) keys.push_back(m.key);
    // registered is written even when it is false, as the sixth and last key.
    EXPECT_EQ(keys, (std::vector<std::string>{"hostId", "signSeed", "staticSecret", "staticPublic",
                                              "canvasId", "registered"}));

    for (const std::string& uuid : {id->host_id, id->canvas_id}) {
        EXPECT_TRUE(mobile::host::canonical_uuid(uuid).ok()) << uuid;
        // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group, which holds
        // the version. Index 19 is the first digit of the fourth group, which holds the variant.
        EXPECT_EQ(uuid[14], '4') << uuid;                                          // version 4
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;  // RFC variant
    }
    EXPECT_NE(id->host_id, id->canvas_id);
    for (const std::string& key : {id->sign_seed, id->static_secret, id->static_public}) {
        // 32 bytes are 256 bits. At 6 bits per character that needs 43 characters, and the
        // unpadded url-safe form has no '=', '+' or '/'.
        EXPECT_EQ(key.size(), 43u);
        EXPECT_EQ(key.find_first_of("=+/"), std::string::npos);
        EXPECT_TRUE(mobile::host::decode_key32(key)) << key;
    }
    EXPECT_NE(id->sign_seed, id->static_secret);
    EXPECT_FALSE(id->registered);

    // The next load reads the same identity and writes nothing.
    auto again = HostIdentity::load(dir);
    ASSERT_TRUE(again.ok());
    // A second load reproduces the same text, so nothing was generated again.
    EXPECT_EQ(again->to_text(), text);
    EXPECT_EQ(pv::read_whole_file(dir / "host.json").value(), text);

    // Two installations never share ids or keys.
    TempDir other;
    // Unlike the first load, this directory already exists and simply has no host.json yet.
    auto second = HostIdentity::load(other.path());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(second->host_id, id->host_id);
    EXPECT_NE(second->static_secret, id->static_secret);
}

TEST(HostIdentity, ToleratedFiles) {
    TempDir tmp;
    // Without "registered", with padded key text, an extra key and any staticPublic.
    tmp.write("host.json", file_text(std::string(kSeed) + "==", kSecret, ",\n  \"future\": [1, 2]"));
    auto id = HostIdentity::load(tmp.path());
    ASSERT_TRUE(id.ok()) << id.error().full_text();
    EXPECT_FALSE(id->registered);
    // staticPublic is kept as read and not checked, while the signing public key is derived from
    // the seed.
    EXPECT_EQ(id->static_public, "any text");
    EXPECT_EQ(id->sign_public_key(), kSeedPublic);

    id->registered = true;
    // save rewrites the file from the loaded fields only, so the unknown member is dropped and
    // registered is appended as the last member.
    ASSERT_TRUE(id->save(tmp.path()).ok());
    const std::string saved = pv::read_whole_file(tmp.path() / "host.json").value();
    EXPECT_EQ(saved.find("future"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n  \"registered\": true\n}"), std::string::npos) << saved;
    auto reread = HostIdentity::load(tmp.path());
    ASSERT_TRUE(reread.ok());
    EXPECT_TRUE(reread->registered);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"host.json"});
}

TEST(HostIdentity, RefusedFilesStayAsTheyAre) {
    // One shared text covers every key that does not decode; it neither names nor repeats the key.
    const std::string kInvalidKeys =
        "phone/host.json holds invalid keys; move it aside to pair again as a new host";
    // 31 bytes encode to well-formed key text that decodes to the wrong length.
    const std::string seed31 = mobile::host::key_text(std::vector<std::uint8_t>(31, 9));
    std::string plus_secret = kSecret;
    // Index 5 gets a character of the standard base64 alphabet, which the url-safe reader refuses.
    plus_secret[5] = '+';
    std::string slash_secret = kSecret;
    slash_secret[5] = '/';
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"31-byte seed", file_text(seed31, kSecret), kInvalidKeys},
        {"secret with +", file_text(kSeed, plus_secret), kInvalidKeys},
        {"secret with /", file_text(kSeed, slash_secret), kInvalidKeys},
        {"seed with a stray last bit", file_text("nWTegt_1PzT2xLk4mexqgAVOwWi9XhbKzWmfCrwtq0H", kSecret),
         kInvalidKeys},
        {"duplicate key", file_text(kSeed, kSecret, ",\n  \"hostId\": \"x\""),
         "phone/host.json is unreadable: duplicate field `hostId` at line 7 column 3"},
        {"duplicate unknown key", file_text(kSeed, kSecret, ",\n  \"x\": 1,\n  \"x\": 2"),
         "phone/host.json is unreadable: duplicate field `x` at line 8 column 3"},
        {"missing canvasId",
         "{\"hostId\": \"a\", \"signSeed\": \"b\", \"staticSecret\": \"c\", \"staticPublic\": \"d\"}",
         "phone/host.json is unreadable: missing field `canvasId` at line 1 column 1"},
        {"seed of the wrong type",
         file_text(kSeed, kSecret, ",\n  \"registered\": \"" + std::string(kSeed) + "\""),
         "phone/host.json is unreadable: invalid type: string, expected a boolean at line 7 column 17"},
        {"not JSON",
         "{\"hostId\": ", "phone/host.json is unreadable: EOF while parsing a value at line 1 column 11"},
    };
    // Each case gets its own temporary directory, so no case sees files left by another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = tmp.write("host.json", c.text);
        auto id = HostIdentity::load(tmp.path());
        ASSERT_FALSE(id.ok());
        const std::string said = id.error().full_text();
        EXPECT_EQ(said, c.want);
        // The error text must never contain the key texts read from the file.
        EXPECT_EQ(said.find(kSeed), std::string::npos);
        EXPECT_EQ(said.find(kSecret), std::string::npos);
        // A refused file stays byte for byte as it was, and nothing is written beside it.
        EXPECT_EQ(pv::read_whole_file(file).value(), c.text);
        EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"host.json"});
    }
}

TEST(HostIdentity, UnreadableFileIsNotReplaced) {
    TempDir tmp;
    // A directory named host.json takes the path but cannot be read as a file. load must fail
    // rather than treat the file as absent and write a new identity.
    fs::create_directory(tmp.path() / "host.json");  // there, but no file
    auto id = HostIdentity::load(tmp.path());
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().message, "cannot read phone/host.json");
    // The directory survives the failed load.
    EXPECT_TRUE(fs::is_directory(tmp.path() / "host.json"));
}

// Only the 43-character unpadded form reads, or that form with one or two trailing '='. A 44th
// alphabet character, a '=' in the middle, a standard-alphabet '+' or empty text do not.
TEST(KeyText, Decode) {
    const std::string key = kSecret;
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"plain", key, true},
        {"one =", key + "=", true},
        {"two =", key + "==", true},
        {"42 characters", key.substr(0, 42), false},
        {"44 characters", key + "A", false},
        {"= inside", key.substr(0, 20) + "=" + key.substr(21), false},
        {"standard alphabet", key.substr(0, 42) + "+", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        auto got = mobile::host::decode_key32(c.text);
        EXPECT_EQ(got.has_value(), c.reads) << c.name;
        if (got) {
            // Every case that reads decodes kSecret, so byte i must equal i.
            for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ((*got)[i], i) << c.name;
        }
    }
    std::vector<std::uint8_t> bytes(32);
    for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(mobile::host::key_text(bytes), key);
    // This is a worked example of the url-safe alphabet. 0xFB 0xFF give the bits 111110 111111
    // 1111. These become 62 ('-'), 63 ('_') and a last group 111100 = 60 ('8'), padded with zero
    // bits, and no '=' is appended.
    EXPECT_EQ(mobile::host::key_text(std::vector<std::uint8_t>{0xFB, 0xFF}), "-_8");
}

}  // namespace
