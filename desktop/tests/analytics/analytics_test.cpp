// Usage analytics: analytics.json, the queue and its deadlines, the batch a
// loopback recorder receives, identify, the daily-active event.
#include "analytics/analytics.h"

#include <gtest/gtest.h>

#include "common/base64url.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "support/http_fake.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_test::HttpFake;
using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_file;
using pv::json::Value;

// Every expected timestamp and last_active date below derives from this one instant, so the tests
// never depend on the machine's clock.
const analytics::Wall kMonday = analytics::Wall{} + 1797211669s;  // 2026-12-14T01:27:49Z

// One analytics state on a temporary file, with clocks the test moves.
struct Counts {
    // Each Counts owns its own temporary folder, so every case starts with no analytics.json
    // unless it writes one.
    TempDir dir;
    std::shared_ptr<HttpFake> fake = std::make_shared<HttpFake>();
    // Wall drives event timestamps and the daily date, while now drives the deadlines; advance
    // moves both together so the two stay in step.
    analytics::Wall wall = kMonday;
    analytics::Instant now = analytics::Instant{} + 1000h;
    std::string key = "phc_test_key";
    // When false, make leaves batch_url and key unset, which the NothingIsSentWithoutAddressAndKey
    // test relies on.
    bool sends = true;

    // Every POST to /batch/ succeeds unless a test calls fail_all, so a failed send is always
    // chosen by the test.
    Counts() { fake->answer("/batch/", {200, R"({"status":1})"}); }

    fs::path file() const { return dir.path / "analytics.json"; }

    // Each call builds a new Analytics over the same file, so calling make twice acts as a restart
    // that reads the state the first one saved.
    std::shared_ptr<analytics::Analytics> make() {
        analytics::Config config;
        config.file = file();
        if (sends) {
            config.batch_url = fake->base() + "/batch/";
            config.key = key;
        }
        // The clocks capture this by reference, so a Counts must outlive every Analytics it makes,
        // and changing wall or now is seen at once.
        config.wall = [this] { return wall; };
        config.now = [this] { return now; };
        return std::make_shared<analytics::Analytics>(std::move(config));
    }
    void advance(std::chrono::seconds by) {
        now += by;
        wall += by;
    }
};

// Waits until the sender thread has finished its batch.
bool settled(analytics::Analytics& a) {
    // Callers ASSERT on the result before reading the fake's requests or the queue, so they never
    // read while a batch is still being posted.
    return desktop_test::wait_until([&] { return !a.in_flight(); });
}

// Dereferences find without a check, so every queued event must carry a string "event" member.
std::vector<std::string> names(const std::vector<Value>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.find("event")->as_string());
    return out;
}

// Builds a three-part dotted token with a fixed header, a base64url claims part and a literal
// signature; the identify tests only vary the middle part.
std::string token_for(const std::string& claims) {
    return pv::base64url_encode(std::string(R"({"alg":"HS256"})")) + "." + pv::base64url_encode(claims) +
           ".sig";
}

// Sorting before compacting makes the comparison independent of the order in which properties were
// inserted.
std::string props(const Value& event) {
    return pv::json::compact(pv::json::to_sorted(*event.find("properties")));
}

TEST(Analytics, DefaultsAndANewInstallId) {
    struct Case {
        const char* what;
        const char* file;  // null: no file
        bool enabled;
        bool new_id;
    };
    // A wrong type, a repeated key or a five-element array rejects the whole file, so even "kept?"
    // is replaced; an array is read by position, so [false] still turns analytics off.
    const Case cases[] = {
        {"no file", nullptr, true, true},
        {"{}", "{}", true, true},
        {"not JSON", "{enabled", true, true},
        {"a wrong type", R"({"enabled":"yes","install_id":"kept?"})", true, true},
        {"a repeated key", R"({"install_id":"a","install_id":"b"})", true, true},
        {"an empty array", "[]", true, true},
        {"an array turning it off", "[false]", false, true},
        {"five values", R"([true,"id",null,"",1])", true, true},
        {"a kept id", R"({"install_id":"id-1","other":[1]})", true, false},
        {"an array with everything", R"([false,"id-1","u","2026-12-13"])", false, false},
    };
    for (const auto& c : cases) {
        Counts counts;
        if (c.file) write_file(counts.file(), c.file);
        auto a = counts.make();
        analytics::Saved saved = a->saved();
        EXPECT_EQ(saved.enabled, c.enabled) << c.what;
        if (c.new_id) {
            // A 36-character id with '4' at index 14 is the textual form of a version 4 UUID.
            EXPECT_EQ(saved.install_id.size(), 36u) << c.what;
            EXPECT_EQ(saved.install_id[14], '4') << c.what;
            // A new id rewrites the file in object form, keeping only the enabled flag that was
            // read, with user_id null and last_active empty.
            EXPECT_EQ(read_file(counts.file()),
                      std::string(R"({"enabled":)") + (c.enabled ? "true" : "false") + R"(,"install_id":")" +
                          saved.install_id + R"(","user_id":null,"last_active":""})")
                << c.what;
        } else {
            EXPECT_EQ(saved.install_id, "id-1") << c.what;
            // A valid file with a kept id is left byte for byte, including unknown keys such as
            // "other".
            EXPECT_EQ(read_file(counts.file()), c.file) << c.what;  // not rewritten
        }
    }
}

TEST(Analytics, SavedFileRoundTrip) {
    // The quotes in user_id check that saved_text escapes strings and read_saved reverses it.
    analytics::Saved saved{false, "id", std::string("user \"1\""), "2026-12-14"};
    std::string text = analytics::saved_text(saved);
    EXPECT_EQ(text,
              R"({"enabled":false,"install_id":"id","user_id":"user \"1\"","last_active":"2026-12-14"})");
    auto back = analytics::read_saved(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, saved);
    // read_saved rejects a wrong-typed field, a duplicated key and a top-level value that is
    // neither an object nor an array.
    EXPECT_FALSE(analytics::read_saved(R"({"user_id":5})").ok());
    EXPECT_FALSE(analytics::read_saved(R"({"enabled":true,"enabled":true})").ok());
    EXPECT_FALSE(analytics::read_saved("5").ok());
}

TEST(Analytics, Deadlines) {
    Counts counts;
    auto a = counts.make();
    a->capture("first", Value::object());
    // The first capture sets the deadline 60 s ahead.
    EXPECT_EQ(a->deadline(), counts.now + 60s);
    for (int i = 2; i <= 19; ++i) {
        counts.advance(1s);
        a->capture("e" + std::to_string(i), Value::object());
    }
    // Captures 2 to 19 came 1 s apart, so now is 18 s past the first capture and the deadline has
    // not moved: now + 42 s.
    EXPECT_EQ(a->deadline(), counts.now - 18s + 60s);  // still the first one's
    counts.advance(1s);
    a->capture("twentieth", Value::object());
    // The twentieth queued event pulls the deadline in to one second.
    EXPECT_EQ(a->deadline(), counts.now + 1s);

    // A failed post keeps every queued event and schedules a retry 300 s later.
    a->finish_batch(false, 20);  // a failed post
    EXPECT_EQ(a->deadline(), counts.now + 300s);
    EXPECT_EQ(a->queued().size(), 20u);
    counts.advance(1s);
    // With 21 queued the twenty-event rule again gives now + 1 s, which beats the 300 s retry.
    a->capture("after", Value::object());  // 21 queued: one second, earlier
    EXPECT_EQ(a->deadline(), counts.now + 1s);
}

TEST(Analytics, AfterAFailureOneEventReplacesTheRetryOnlyWhenEarlier) {
    Counts counts;
    auto a = counts.make();
    a->finish_batch(false, 0);
    EXPECT_EQ(a->deadline(), counts.now + 300s);
    // The retry is at t0 + 300; the capture at t0 + 250 would want t0 + 310, which is later, so
    // the retry stays and now + 50 s remains.
    counts.advance(250s);
    a->capture("later", Value::object());  // now + 60 s is after the retry
    EXPECT_EQ(a->deadline(), counts.now + 50s);
    a->finish_batch(false, 0);
    // After the second failure the retry is now + 300 s, so this capture's now + 60 s is earlier
    // and replaces it.
    a->capture("sooner", Value::object());
    EXPECT_EQ(a->deadline(), counts.now + 60s);
}

TEST(Analytics, QueueKeepsTheNewest200) {
    Counts counts;
    auto a = counts.make();
    // Captures 201 events, e0 to e200; the cap of 200 drops the oldest, e0.
    for (int i = 0; i <= 200; ++i) a->capture("e" + std::to_string(i), Value::object());
    auto queued = names(a->queued());
    ASSERT_EQ(queued.size(), 200u);
    EXPECT_EQ(queued.front(), "e1");
    EXPECT_EQ(queued.back(), "e200");
}

TEST(Analytics, BatchReachesTheRecorder) {
    Counts counts;
    auto a = counts.make();
    // The queue is empty here, so there is no deadline and this call posts nothing.
    a->start_sender();  // loads the state, sends nothing yet
    const std::string id = a->saved().install_id;
    a->capture("session_started", Value::object({{"task", Value::boolean(true), {}},
                                                 {"os", Value::string("mine"), {}},
                                                 {"$lib", Value::string("mine"), {}}}));
    // A properties value that is not an object is replaced by the standard set alone, as the
    // second batch entry shows.
    a->capture("odd", Value::string("not an object"));

    // At 59 s the deadline (capture + 60 s) has not come, so start_sender leaves the queue alone.
    counts.advance(59s);
    a->start_sender();
    EXPECT_FALSE(a->in_flight());
    EXPECT_TRUE(counts.fake->seen().empty());

    counts.advance(1s);
    a->start_sender();
    ASSERT_TRUE(settled(*a));
    auto seen = counts.fake->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/batch/");
    // The standard keys override the caller's os and $lib ("mine" is dropped) but the caller's own
    // keys such as task are kept; keys are serialized in sorted order.
    const std::string standard =
        R"("$lib":"pyrvane-linux","app_version":"0.6.16","arch":"x86_64","distinct_id":")" + id +
        R"(","os":"linux")";
    // Both timestamps are the wall time at capture, not at sending, which was 60 s later.
    EXPECT_EQ(seen[0].body,
              R"({"api_key":"phc_test_key","batch":[{"event":"session_started","properties":{)" + standard +
                  R"(,"task":true},"timestamp":"2026-12-14T01:27:49Z"},)" +
                  R"({"event":"odd","properties":{)" + standard +
                  R"(},"timestamp":"2026-12-14T01:27:49Z"}]})");
    EXPECT_TRUE(a->queued().empty());
    // A successful post empties the queue and clears the deadline.
    EXPECT_EQ(a->deadline(), std::nullopt);
}

TEST(Analytics, AFailedPostKeepsTheEventsFor300Seconds) {
    Counts counts;
    auto a = counts.make();
    a->capture("kept", Value::object());
    counts.fake->fail_all(true);
    counts.advance(60s);
    a->start_sender();
    ASSERT_TRUE(settled(*a));
    // The failed post still reached the fake, so seen() already holds one request.
    EXPECT_EQ(names(a->queued()), std::vector<std::string>{"kept"});
    EXPECT_EQ(a->deadline(), counts.now + 300s);

    counts.fake->fail_all(false);
    // At 299 s the retry has not come, so the request count stays at one.
    counts.advance(299s);
    a->start_sender();
    EXPECT_EQ(counts.fake->seen().size(), 1u);
    counts.advance(1s);
    a->start_sender();
    ASSERT_TRUE(settled(*a));
    EXPECT_EQ(counts.fake->seen().size(), 2u);
    EXPECT_TRUE(a->queued().empty());
}

TEST(Analytics, EventsCapturedDuringAPostStayQueued) {
    Counts counts;
    auto a = counts.make();
    a->capture("one", Value::object());
    counts.advance(60s);
    // finish_batch drops the first n queued events; with n = 0 nothing goes even though the post
    // succeeded.
    a->finish_batch(true, 0);  // nothing was in flight: nothing is dropped
    EXPECT_EQ(a->queued().size(), 1u);
    a->capture("two", Value::object());
    // Events captured while a post was in flight sit behind the sent ones, so dropping one leaves
    // "two".
    a->finish_batch(true, 1);  // the batch that held "one" came back
    EXPECT_EQ(names(a->queued()), std::vector<std::string>{"two"});
    // A count larger than the queue empties it.
    a->finish_batch(true, 5);  // more than queued
    EXPECT_TRUE(a->queued().empty());
}

TEST(Analytics, NothingIsSentWithoutAddressAndKey) {
    // Variant 0 gives no address and no key; variant 1 gives the address with an empty key.
    for (int variant = 0; variant < 2; ++variant) {
        Counts counts;
        if (variant == 0) counts.sends = false;
        if (variant == 1) counts.key.clear();
        auto a = counts.make();
        a->start_sender();
        for (int i = 0; i < 25; ++i) a->capture("e", Value::object());
        a->daily_active({{"claude", 1}});
        counts.advance(3600s);
        a->start_sender();
        EXPECT_FALSE(a->in_flight());
        // 25 captures plus one daily-active event are queued even though none can be sent.
        EXPECT_EQ(a->queued().size(), 26u);  // the queue still works
        // The deadline is the one-second deadline set when the twentieth capture arrived, 3600 s
        // ago; start_sender still posts nothing.
        EXPECT_EQ(a->deadline(), counts.now - 3600s + 1s);
        EXPECT_TRUE(counts.fake->seen().empty()) << variant;
    }
}

TEST(Analytics, IdentifyOncePerUser) {
    Counts counts;
    auto a = counts.make();
    const std::string id = a->saved().install_id;
    const std::string token = token_for(R"({"sub":"user-1","email":"x"})");
    // A second identify with the same user queues nothing more.
    a->identify(token, "me@example.com");
    a->identify(token, "me@example.com");
    auto queued = a->queued();
    ASSERT_EQ(names(queued), std::vector<std::string>{"$identify"});
    // $anon_distinct_id is the install id, $set carries the email and distinct_id becomes the
    // token's sub claim.
    EXPECT_EQ(props(queued[0]),
              R"({"$anon_distinct_id":")" + id +
                  R"(","$lib":"pyrvane-linux","$set":{"email":"me@example.com"},)"
                  R"("app_version":"0.6.16","arch":"x86_64","distinct_id":"user-1","os":"linux"})");
    EXPECT_EQ(a->saved().user_id, "user-1");

    a->capture("plain", Value::object());
    // Once identified, later captures use the user id as distinct_id.
    EXPECT_EQ(a->queued().back().find("properties")->find("distinct_id")->as_string(), "user-1");

    a->forget_user();
    EXPECT_EQ(a->saved().user_id, std::nullopt);
    a->capture("anonymous", Value::object());
    // After forget_user, captures fall back to the install id.
    EXPECT_EQ(a->queued().back().find("properties")->find("distinct_id")->as_string(), id);
    // After forget_user the same user is identified again; an email without an at sign gives an
    // empty $set.
    a->identify(token, "no at sign");
    queued = a->queued();
    ASSERT_EQ(queued.size(), 4u);
    const Value& again = *queued.back().find("properties");
    EXPECT_EQ(again.find("$anon_distinct_id")->as_string(), id);
    EXPECT_EQ(pv::json::compact(pv::json::to_sorted(*again.find("$set"))), "{}");

    // A new user after a known one: the previous distinct id is that user.
    a->identify(token_for(R"({"sub":"user-2"})"), "b@example.com");
    EXPECT_EQ(a->queued().back().find("properties")->find("$anon_distinct_id")->as_string(), "user-1");
}

TEST(Analytics, TokensWithoutASubjectIdentifyNobody) {
    // Every case below must leave the queue empty and user_id unset.
    const std::string payload = pv::base64url_encode(std::string(R"({"sub":"u"})"));
    const std::string cases[] = {
        "",
        "no-dots",
        "a.%%%.c",
        "a." + pv::base64url_encode(std::string("not json")) + ".c",
        "a." + pv::base64url_encode(std::string(R"({"sub":""})")) + ".c",
        "a." + pv::base64url_encode(std::string(R"({"sub":7})")) + ".c",
        "a." + pv::base64url_encode(std::string(R"(["sub"])")) + ".c",
    };
    for (const auto& token : cases) {
        Counts counts;
        auto a = counts.make();
        a->identify(token, "me@example.com");
        // Streaming a token holding "%%%" into the message is harmless, since it is test text.
        EXPECT_TRUE(a->queued().empty()) << token;
        EXPECT_EQ(a->saved().user_id, std::nullopt) << token;
    }
    // Padding and a payload running to the end are accepted.
    for (const std::string& token : {"a." + payload + "==.c", "a." + payload}) {
        Counts counts;
        auto a = counts.make();
        // An empty email does not stop the user id from being saved.
        a->identify(token, "");
        EXPECT_EQ(a->saved().user_id, "u") << token;
    }
}

TEST(Analytics, TurningItOffEmptiesTheQueue) {
    Counts counts;
    auto a = counts.make();
    a->capture("one", Value::object());
    // Turning analytics off drops every queued event and the deadline at once.
    a->set_enabled(false);
    EXPECT_FALSE(a->is_enabled());
    EXPECT_TRUE(a->queued().empty());
    EXPECT_EQ(a->deadline(), std::nullopt);
    // While off, capture, identify and daily_active queue nothing, and last_active stays empty.
    a->capture("while off", Value::object());
    a->identify(token_for(R"({"sub":"u"})"), "a@b");
    a->daily_active({{"claude", 1}});
    EXPECT_TRUE(a->queued().empty());
    EXPECT_EQ(a->saved().last_active, "");
    a->set_enabled(true);
    // Re-enabling does not bring back the events that were dropped.
    EXPECT_TRUE(a->queued().empty());
    a->capture("on again", Value::object());
    EXPECT_EQ(names(a->queued()), std::vector<std::string>{"on again"});
    // The enabled flag is written back to analytics.json.
    EXPECT_NE(read_file(counts.file()).find(R"("enabled":true)"), std::string::npos);
}

TEST(Analytics, DailyActiveOncePerUtcDateAcrossRestarts) {
    Counts counts;
    {
        auto a = counts.make();
        // agents_running is the sum of the counts, 2 + 1 = 3, and each kind gets its own
        // agents_<kind> property.
        a->daily_active({{"claude", 2}, {"codex", 1}});
        // A second call on the same UTC date is ignored, whatever the counts.
        a->daily_active({{"claude", 2}});
        auto queued = a->queued();
        ASSERT_EQ(names(queued), std::vector<std::string>{"pyrvane_active"});
        const Value& p = *queued[0].find("properties");
        EXPECT_EQ(p.find("agents_running")->as_u64(), 3u);
        EXPECT_EQ(p.find("agents_claude")->as_u64(), 2u);
        EXPECT_EQ(p.find("agents_codex")->as_u64(), 1u);
        EXPECT_EQ(a->saved().last_active, "2026-12-14");
    }
    {
        // last_active was saved to the file, so a new instance on the same date also skips the
        // event.
        auto restarted = counts.make();  // the same day
        restarted->daily_active({});
        EXPECT_TRUE(restarted->queued().empty());
    }
    // The exact first second of the next UTC date already counts as a new day.
    counts.wall += 22h + 32min + 11s;  // 2026-12-15T00:00:00Z
    auto next_day = counts.make();
    next_day->daily_active({});
    auto queued = next_day->queued();
    ASSERT_EQ(names(queued), std::vector<std::string>{"pyrvane_active"});
    // An empty map still sends the event, with agents_running 0.
    EXPECT_EQ(queued[0].find("properties")->find("agents_running")->as_u64(), 0u);
    EXPECT_EQ(next_day->saved().last_active, "2026-12-15");
}

TEST(Analytics, NowText) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},          {-5, "1970-01-01T00:00:00Z"},
        {946684800, "2000-01-01T00:00:00Z"},  {1709251199, "2024-02-29T23:59:59Z"},
        {1797211669, "2026-12-14T01:27:49Z"}, {4102401600, "2099-12-31T12:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(analytics::now_text(analytics::Wall{} + std::chrono::seconds(c.seconds)), c.text)
            << c.seconds;
}

}  // namespace
