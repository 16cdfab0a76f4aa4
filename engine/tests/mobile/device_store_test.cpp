// The paired-phone store: pairing, credential checks, push settings and
// forgetting, each a whole load, change and save under the devices lock.
#include "mobile/device_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/whole_file.h"
#include "mobile/devices_file.h"
#include "platform/support.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

// Gives the raw tick count of the file clock. The tests only compare two such values for equality,
// so the unit and epoch do not matter.
std::uint64_t modified_ns(const fs::path& p) {
    return static_cast<std::uint64_t>(fs::last_write_time(p).time_since_epoch().count());
}

std::string file_text(const fs::path& p) { return pv::read_whole_file(p).value(); }

// Keeps the binds in the order load_devices returns them, so a test can check both which phones
// are stored and their order.
std::vector<std::string> binds_of(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& d : mobile::host::load_devices(dir)) out.push_back(d.bind);
    return out;
}

// A hand-written list of one phone with the given record text.
std::string one_record(const std::string& fields) { return "[{" + fields + "}]"; }

// Pairing bind b-1 a second time drops its old record and credential and appends a new record, so
// the order becomes b-2, b-1.
TEST(DeviceStore, PairingAgainReplacesTheRecordAndItsCredential) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "phone";
    // The calls are bracketed by before and after, so paired_at must fall between them without
    // knowing the exact clock value.
    const std::uint64_t before = platform::unix_millis();
    auto first = mobile::host::new_device(dir, "b-1", "Pixel", "android");
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    ASSERT_TRUE(mobile::host::new_device(dir, "b-2", "iPhone", "ios").ok());
    auto second = mobile::host::new_device(dir, "b-1", "Pixel 9", "android");
    ASSERT_TRUE(second.ok());
    const std::uint64_t after = platform::unix_millis();

    // The credential text returned by pairing has a fixed length of 43 characters.
    EXPECT_EQ(first->size(), 43u);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(binds_of(dir), (std::vector<std::string>{"b-2", "b-1"}));
    const model::Device d = mobile::host::load_devices(dir).back();
    EXPECT_EQ(d.label, "Pixel 9");
    EXPECT_EQ(d.platform, "android");
    // The store keeps only credential_hash of the credential, never the credential itself.
    EXPECT_EQ(d.credential_hash, mobile::host::credential_hash(*second));
    // Re-pairing builds a fresh record, so it starts with no push token and unmuted.
    EXPECT_FALSE(d.push_token.has_value());
    EXPECT_FALSE(d.muted);
    EXPECT_GE(d.paired_at, before);
    EXPECT_LE(d.paired_at, after);

    // The first credential stops passing once the same bind is paired again.
    EXPECT_FALSE(mobile::host::check_device_credential(dir, "b-1", *first));
    EXPECT_TRUE(mobile::host::check_device_credential(dir, "b-1", *second));
}

// A check finds the record by bind and compares its stored credentialHash with credential_hash of
// the given credential as exact text. Rows cover the wrong bind, the wrong credential, an
// upper-case or shortened stored digest, and passing the digest itself, which is hashed again and
// so no longer matches.
TEST(DeviceStore, CredentialCheck) {
    // SHA-256 of "x", checked with Python's hashlib.
    const std::string kHashOfX = "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881";
    EXPECT_EQ(mobile::host::credential_hash("x"), kHashOfX);
    // This is an upper-case copy of the digest, so case-insensitive matching would show as cred-4
    // passing.
    std::string upper = kHashOfX;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Row {
        const char* name;
        std::string stored_hash;
        const char* bind;
        const char* credential;
        bool passes;
    };
    const Row kRows[] = {
        {"cred-1 the right credential", kHashOfX, "b-1", "x", true},
        {"cred-2 the right credential with another bind", kHashOfX, "b-2", "x", false},
        {"cred-3 another credential", kHashOfX, "b-1", "y", false},
        {"cred-4 an upper-case stored digest never matches", upper, "b-1", "x", false},
        {"cred-5 a cut stored digest", kHashOfX.substr(0, 63), "b-1", "x", false},
        {"cred-6 the digest text itself is no credential", kHashOfX, "b-1", kHashOfX.c_str(), false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder with a one-record devices.json for bind b-1, so rows cannot
        // affect each other.
        TempDir tmp;
        tmp.write("devices.json", one_record(R"("bind":"b-1","label":"l","platform":"p","credentialHash":")" +
                                             row.stored_hash + R"(","pairedAt":1)"));
        EXPECT_EQ(mobile::host::check_device_credential(tmp.path(), row.bind, row.credential), row.passes);
    }
}

// Each push setting call changes only the named phone; b-2 is the control that must stay
// untouched.
TEST(DeviceStore, PushSettingsOfOnePhone) {
    TempDir tmp;
    const fs::path dir = tmp.path();
    ASSERT_TRUE(mobile::host::new_device(dir, "b-1", "Pixel", "android").ok());
    ASSERT_TRUE(mobile::host::new_device(dir, "b-2", "iPhone", "ios").ok());
    // If the bind is not found, this returns a default Device, so a missing phone would read as no
    // token and not muted.
    auto phone = [&](const char* bind) {
        for (const auto& d : mobile::host::load_devices(dir))
            if (d.bind == bind) return d;
        return model::Device{};
    };

    ASSERT_TRUE(mobile::host::register_push_token(dir, "b-1", "tok-a").ok());
    EXPECT_EQ(phone("b-1").push_token, "tok-a");
    // Registering again replaces the token; only one token is kept per phone.
    ASSERT_TRUE(mobile::host::register_push_token(dir, "b-1", "tok-b").ok());
    EXPECT_EQ(phone("b-1").push_token, "tok-b");
    ASSERT_TRUE(mobile::host::set_device_muted(dir, "b-1", true).ok());
    EXPECT_TRUE(phone("b-1").muted);
    EXPECT_FALSE(phone("b-2").muted);
    EXPECT_FALSE(phone("b-2").push_token.has_value());

    // A dead token that the phone has since replaced stays.
    ASSERT_TRUE(mobile::host::forget_dead_push_token(dir, "b-1", "tok-a").ok());
    EXPECT_EQ(phone("b-1").push_token, "tok-b");
    // Forgetting a dead token clears it only when it equals the current token.
    ASSERT_TRUE(mobile::host::forget_dead_push_token(dir, "b-1", "tok-b").ok());
    EXPECT_FALSE(phone("b-1").push_token.has_value());
    // ... and a phone that is gone is no error there.
    EXPECT_TRUE(mobile::host::forget_dead_push_token(dir, "b-9", "tok-b").ok());

    ASSERT_TRUE(mobile::host::register_push_token(dir, "b-1", "tok-c").ok());
    // Unregistering clears the token whatever its value.
    ASSERT_TRUE(mobile::host::unregister_push_token(dir, "b-1").ok());
    EXPECT_FALSE(phone("b-1").push_token.has_value());
    ASSERT_TRUE(mobile::host::set_device_muted(dir, "b-1", false).ok());
    EXPECT_FALSE(phone("b-1").muted);
}

TEST(DeviceStore, UnknownPhoneIsNotWritten) {
    TempDir tmp;
    const fs::path dir = tmp.path();
    ASSERT_TRUE(mobile::host::new_device(dir, "b-1", "Pixel", "android").ok());
    const fs::path file = dir / "devices.json";
    // Sets the file to a fixed past time, so any rewrite, even within one clock tick, would change
    // the stamp compared below.
    testing_support::set_modified_ms(file, 1'000'000'000'000);
    const std::uint64_t stamp = modified_ns(file);
    const std::string text = file_text(file);

    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing and so
        // convert to one.
        pv::Status (*change)(const fs::path&);
    };
    const Row kRows[] = {
        {"unknown-1 register",
         [](const fs::path& d) { return mobile::host::register_push_token(d, "b-9", "ExpoPushToken[a]"); }},
        {"unknown-2 unregister",
         [](const fs::path& d) { return mobile::host::unregister_push_token(d, "b-9"); }},
        {"unknown-3 mute", [](const fs::path& d) { return mobile::host::set_device_muted(d, "b-9", true); }},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto st = row.change(dir);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().full_text(), "this phone isn't paired");
        // Both the unchanged stamp and the unchanged text are required: a failed change must not
        // save the file at all.
        EXPECT_EQ(modified_ns(file), stamp);
        EXPECT_EQ(file_text(file), text);
    }

    // Removing a phone that is not there succeeds and keeps the others.
    EXPECT_TRUE(mobile::host::remove_device(dir, "b-9").ok());
    EXPECT_EQ(binds_of(dir), std::vector<std::string>{"b-1"});
    EXPECT_TRUE(mobile::host::remove_device(dir, "b-1").ok());
    EXPECT_TRUE(binds_of(dir).empty());
    // An empty list is saved as the text "[]"; the file is not deleted.
    EXPECT_EQ(file_text(file), "[]");
}

// A record needs bind, platform, credentialHash, label and a whole, non-negative pairedAt.
// pushToken may be null or absent, and unknown keys are ignored. One bad record makes the whole
// list unreadable.
TEST(DeviceStore, RecordRules) {
    const std::string kBase = R"("bind":"b-1","platform":"p","credentialHash":"h")";
    struct Row {
        const char* name;
        std::string text;
        bool reads;
    };
    const Row kRows[] = {
        // Without pushToken and muted: no token, not muted.
        {"rule-1 minimal record", one_record(kBase + R"(,"label":"l","pairedAt":5)"), true},
        {"rule-2 pushToken null", one_record(kBase + R"(,"label":"l","pairedAt":5,"pushToken":null)"), true},
        {"rule-3 unknown keys", one_record(kBase + R"(,"label":"l","pairedAt":5,"extra":[1])"), true},
        {"rule-4 no label", one_record(kBase + R"(,"pairedAt":5)"), false},
        {"rule-5 pairedAt -1", one_record(kBase + R"(,"label":"l","pairedAt":-1)"), false},
        {"rule-6 pairedAt 1.5", one_record(kBase + R"(,"label":"l","pairedAt":1.5)"), false},
        {"rule-7 one bad record of two", "[{" + kBase + R"(,"label":"l","pairedAt":5},{"bind":"b-2"}])",
         false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        tmp.write("devices.json", row.text);
        const auto list = mobile::host::load_devices(tmp.path());
        if (row.reads) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_FALSE(list[0].push_token.has_value());
            EXPECT_FALSE(list[0].muted);
            continue;
        }
        // An unreadable list loads as empty, not as its readable part: rule-7 keeps neither
        // record.
        EXPECT_TRUE(list.empty());
        // The per-phone changes see no phone; nothing is written.
        auto st = mobile::host::register_push_token(tmp.path(), "b-1", "t");
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().message, "this phone isn't paired");
        // The failed change leaves the unreadable text byte for byte.
        EXPECT_EQ(file_text(tmp.path() / "devices.json"), row.text);
        // A change that saves keeps the unreadable list aside first.
        ASSERT_TRUE(mobile::host::new_device(tmp.path(), "b-3", "l", "p").ok());
        // new_device treats the unreadable list as empty, first copies its text to
        // devices.json.bad, then saves a list holding only b-3.
        EXPECT_EQ(file_text(tmp.path() / "devices.json.bad"), row.text);
        EXPECT_EQ(binds_of(tmp.path()), std::vector<std::string>{"b-3"});
    }
}

// Eight threads change the push tokens of eight phones at once: every last
// token is in the file at the end.
TEST(DeviceStore, ConcurrentChangesLoseNoUpdate) {
    TempDir tmp;
    const fs::path dir = tmp.path();
    constexpr int kPhones = 8;
    constexpr int kRounds = 15;
    // The phones are paired one after another, so the list order is b-0 to b-7 before any thread
    // starts.
    for (int i = 0; i < kPhones; ++i)
        ASSERT_TRUE(mobile::host::new_device(dir, "b-" + std::to_string(i), "phone", "android").ok());

    std::vector<std::thread> threads;
    std::vector<int> failures(kPhones, 0);
    for (int i = 0; i < kPhones; ++i) {
        // Each thread captures i by value and writes only its own failures slot, so the counters
        // need no lock.
        threads.emplace_back([&, i] {
            const std::string bind = "b-" + std::to_string(i);
            for (int r = 0; r < kRounds; ++r) {
                const std::string token =
                    "ExpoPushToken[" + std::to_string(i) + "-" + std::to_string(r) + "]";
                // Each call loads, changes and saves the whole file. If one thread's save were
                // built on a list loaded before another thread's save, a phone would end with an
                // earlier round's token or mute state.
                if (!mobile::host::register_push_token(dir, bind, token).ok()) ++failures[i];
                if (!mobile::host::set_device_muted(dir, bind, r % 2 == 0).ok()) ++failures[i];
            }
        });
    }
    for (auto& t : threads) t.join();

    const auto list = mobile::host::load_devices(dir);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPhones));
    for (int i = 0; i < kPhones; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failures[i], 0);
        // The concurrent changes must not reorder the records.
        EXPECT_EQ(list[i].bind, "b-" + std::to_string(i));
        // The last round is r = 14, so phone i must end with the token ending in "i-14".
        EXPECT_EQ(list[i].push_token,
                  "ExpoPushToken[" + std::to_string(i) + "-" + std::to_string(kRounds - 1) + "]");
        // (15 − 1) % 2 == 0, so the final call set muted to true for every phone.
        EXPECT_EQ(list[i].muted, (kRounds - 1) % 2 == 0);
    }
}

}  // namespace
