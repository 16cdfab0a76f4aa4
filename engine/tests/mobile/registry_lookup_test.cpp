// The registry lookup of a phone that opens a connection: its device row,
// else its live pair intent, else nothing; and the ids it refuses to paste
// into a query.
#include "mobile/registry_lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mobile/fake_account.h"
#include "model/time.h"
#include "platform/support.h"
#include "support/env_var.h"

namespace {

using mobile::api::RegistryEntry;
using testing_support::FakeAccount;
using testing_support::ScopedEnv;

// A caller token carrying session id "s"; the fixture tells the fake account to expect it.
const std::string kToken = testing_support::token_with(R"({"session_id":"s"})");
// Lower-case, dashed UUIDs, the only form the lookup accepts.
constexpr const char* kHost = "5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
constexpr const char* kBind = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// 32 bytes 0x00..0x1f as key text.
constexpr const char* kStatic = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

class Registry : public testing::Test {
protected:
    // Members are built in declaration order, so fake_ exists before url_ reads its origin. The
    // two ScopedEnv point the lookup at the fake.
    Registry() : url_("PYRVANE_ACCOUNT_URL", fake_.origin()), key_("PYRVANE_ACCOUNT_KEY", FakeAccount::kKey) {
        fake_.expect("", "s", kToken);
    }

    // Sets the body that each table's read answers with, both with status 200.
    void rows(const std::string& devices, const std::string& intents) {
        fake_.answer_with("/rest/v1/mobile_devices", {200, devices});
        fake_.answer_with("/rest/v1/mobile_pair_intents", {200, intents});
    }

    FakeAccount fake_;
    ScopedEnv url_;
    ScopedEnv key_;
};

// The expected entry: the fixed bind and kStatic, with static_key holding the bytes kStatic
// decodes to. intent_id and state_version stay empty unless given.
RegistryEntry entry(std::string label, std::string platform, std::string sign, bool intent,
                    std::optional<std::string> intent_id = std::nullopt,
                    std::optional<std::int64_t> version = std::nullopt) {
    RegistryEntry e;
    e.bind = kBind;
    e.device_static_pub = kStatic;
    e.device_sign_pub = std::move(sign);
    e.label = std::move(label);
    e.platform = std::move(platform);
    for (std::size_t i = 0; i < e.static_key.size(); ++i) e.static_key[i] = static_cast<std::uint8_t>(i);
    e.from_intent = intent;
    e.intent_id = std::move(intent_id);
    e.state_version = version;
    return e;
}

// Each case records how many reads it needed: 1 when a usable device row answers, 2 when the
// lookup has to try the intents table as well.
TEST_F(Registry, DeviceRowThenIntentThenNothing) {
    const std::string dev = std::string(R"({"bind":"other","device_static_pub":")") + kStatic + R"(")";
    const std::string intent = std::string(R"({"intent_id":"i-1","device_static_pub":")") + kStatic + R"(")";
    struct Case {
        std::string name, devices, intents;
        std::optional<RegistryEntry> want;
        std::size_t reads;
    };
    // A missing or non-text label, platform or sign falls back to "Phone", "ios" or "". A revoked
    // row or an undecodable device key moves on to the intent. A state_version that is fractional
    // or 9223372036854775808, one past the largest int64, is dropped, as is a non-text intent_id.
    // Answers that aren't arrays of objects count as no row, and the lookup still succeeds with
    // nothing.
    const std::vector<Case> cases = {
        {"registered",
         "[" + dev + R"(,"device_sign_pub":"G","label":"Ann","platform":"android","revoked_at":null}])", "[]",
         entry("Ann", "android", "G", false), 1},
        {"no label or platform", "[" + dev + "}]", "[]", entry("Phone", "ios", "", false), 1},
        {"label not text", "[" + dev + R"(,"label":5,"platform":null,"device_sign_pub":1}])", "[]",
         entry("Phone", "ios", "", false), 1},
        {"revoked falls to intent", "[" + dev + R"(,"revoked_at":"2026-01-01T00:00:00Z"}])",
         "[" + intent + R"(,"state_version":7,"label":"L"}])", entry("L", "ios", "", true, "i-1", 7), 2},
        {"version with fraction", "[]", "[" + intent + R"(,"state_version":7.5}])",
         entry("Phone", "ios", "", true, "i-1"), 2},
        {"version missing, id not text", "[]",
         std::string(R"([{"intent_id":3,"device_static_pub":")") + kStatic + R"("}])",
         entry("Phone", "ios", "", true), 2},
        {"version too large", "[]", "[" + intent + R"(,"state_version":9223372036854775808}])",
         entry("Phone", "ios", "", true, "i-1"), 2},
        {"undecodable device key", R"([{"device_static_pub":"short"}])", "[" + intent + "}]",
         entry("Phone", "ios", "", true, "i-1"), 2},
        {"padded key", std::string(R"([{"device_static_pub":")") + kStatic + R"(="}])", "[]",
         [] {
             auto e = entry("Phone", "ios", "", false);
             e.device_static_pub += "=";
             return e;
         }(),
         1},
        {"undecodable intent key", "[]", R"([{"device_static_pub":null}])", std::nullopt, 2},
        {"both empty", "[]", "[]", std::nullopt, 2},
        {"answers not arrays", R"({"rows":[]})", "null", std::nullopt, 2},
        {"rows not objects", "[5]", "[\"x\"]", std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fake_ keeps every request across cases, so reads are counted as the growth since before.
        const std::size_t before = fake_.requests().size();
        rows(c.devices, c.intents);
        auto r = mobile::api::device_registry(kHost, kBind, kToken);
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(r.value(), c.want);
        EXPECT_EQ(fake_.requests().size() - before, c.reads);
    }
}

// Both reads filter by host and bind with limit 1. The intent read also keeps only pending or
// approved intents that expire after now.
TEST_F(Registry, QueriesNameHostBindAndTheCurrentTime) {
    rows("[]", "[]");
    const std::uint64_t before = platform::unix_millis();
    ASSERT_TRUE(mobile::api::device_registry(kHost, kBind, kToken).ok());
    const std::uint64_t after = platform::unix_millis();
    const auto sent = fake_.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target,
              std::string("/rest/v1/mobile_devices?select=bind,device_static_pub,device_sign_pub,"
                          "label,platform,revoked_at&host_id=eq.") +
                  kHost + "&bind=eq." + kBind + "&limit=1");
    const std::string prefix =
        std::string(
            "/rest/v1/mobile_pair_intents?select=intent_id,bind,device_static_pub,"
            "device_sign_pub,label,platform,state,state_version,expires_at&host_id=eq.") +
        kHost + "&bind=eq." + kBind + "&state=in.(pending,approved)&expires_at=gt.";
    ASSERT_TRUE(sent[1].target.starts_with(prefix)) << sent[1].target;
    ASSERT_TRUE(sent[1].target.ends_with("&limit=1"));
    // The timestamp sits between the prefix and the 8 characters of "&limit=1". It must be 24
    // characters long, fall between the clock readings taken around the call, and format back to
    // the same text.
    const std::string now = sent[1].target.substr(prefix.size(), sent[1].target.size() - prefix.size() - 8);
    ASSERT_EQ(now.size(), 24u) << now;
    const auto ms = model::parse_epoch_ms(now);
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, before);
    EXPECT_LE(*ms, after);
    EXPECT_EQ(model::format_epoch_ms(*ms), now);
}

TEST_F(Registry, IdsThatAreNotCanonicalUuidsAreRefusedBeforeAnyRead) {
    struct Case {
        std::string host, bind, text;
    };
    // Upper case, missing dashes, appended query text, an empty id and braces are all refused, so
    // no id can add terms to the query.
    const std::vector<Case> cases = {
        {"5F0C1D2E-3A4B-4C5D-8E6F-708192A3B4C5", kBind, "the host id is not a canonical UUID"},
        {"5f0c1d2e3a4b4c5d8e6f708192a3b4c5", kBind, "the host id is not a canonical UUID"},
        {std::string(kHost) + "&limit=5", kBind, "the host id is not a canonical UUID"},
        {"", kBind, "the host id is not a canonical UUID"},
        {kHost, "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", "the phone's bind is not a canonical UUID"},
        {kHost, "x&host_id=eq.y", "the phone's bind is not a canonical UUID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.bind);
        auto r = mobile::api::device_registry(c.host, c.bind, kToken);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, c.text);
    }
    // A refusal happens before any read, so the fake sees no request at all.
    EXPECT_TRUE(fake_.requests().empty());
}

// A failed intent read fails the lookup even though the device read succeeded. The error text
// joins the answer's message and code.
TEST_F(Registry, AFailedReadFailsTheLookup) {
    fake_.answer_with("/rest/v1/mobile_devices", {200, "[]"});
    fake_.answer_with("/rest/v1/mobile_pair_intents",
                      {401, R"({"message":"JWT expired","code":"PGRST301"})"});
    auto r = mobile::api::device_registry(kHost, kBind, kToken);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "JWT expired (PGRST301)");

    // A failed device read ends the lookup at once, and the intents table is never read.
    fake_.answer_with("/rest/v1/mobile_devices", {503, ""});
    const std::size_t before = fake_.requests().size();
    r = mobile::api::device_registry(kHost, kBind, kToken);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "request failed (503)");
    EXPECT_EQ(fake_.requests().size() - before, 1u);
}

}  // namespace
