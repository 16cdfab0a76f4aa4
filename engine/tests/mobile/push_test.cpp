// Push notifications through a loopback stand-in for the Expo push service:
// who gets a message, what it says, how batches, retries and refusals go, and
// which dead tokens are forgotten.
#include "mobile/push.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "mobile/device_store.h"
#include "mobile/devices_file.h"
#include "mobile/raw_http_server.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace {

using mobile::push::PushJob;
using mobile::push::PushTarget;
using testing_support::RawAnswer;
using testing_support::RawHttpServer;
using testing_support::RawRequest;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Builds a paired phone whose bind is "bind-<i>". Pass std::nullopt or "" as the token for a phone
// with no usable token, and muted=true to silence it. The remaining fields are fixed filler shared
// by every test.
model::Device device(int i, std::optional<std::string> token, bool muted = false) {
    model::Device d;
    d.bind = "bind-" + std::to_string(i);
    d.label = "Phone";
    d.platform = "ios";
    d.credential_hash = std::string(64, 'a');
    d.paired_at = 1;
    d.push_token = std::move(token);
    d.muted = muted;
    return d;
}

// Gives each phone a distinct token, e.g. token(7) is "ExponentPushToken[t7]", so batch order can
// be checked by index.
std::string token(int i) { return "ExponentPushToken[t" + std::to_string(i) + "]"; }

// A notice shared by the tests. Its fields reappear in each message: "item-1" as notificationId,
// "node-1" as nodeId, and "claude-a" in the title.
const mobile::host::PushNotice kNotice{"item-1", "node-1", "claude-a", "needs_input"};

// What the job did besides HTTP.
struct Watch {
    std::mutex mu;
    std::vector<long> waits;
    std::vector<std::string> lines;
    // Each hook only records. The wait hook stores the asked-for milliseconds without sleeping, so
    // retry cases finish at once, and the line hook keeps each logged line. Both lock mu because a
    // job started by notify calls them from its own thread.
    mobile::push::PushHooks hooks() {
        return {[this](std::chrono::milliseconds ms) {
                    std::lock_guard<std::mutex> lock(mu);
                    waits.push_back(static_cast<long>(ms.count()));
                },
                [this](std::string_view line) {
                    std::lock_guard<std::mutex> lock(mu);
                    lines.emplace_back(line);
                }};
    }
};

// The push service: answers from a script, one per request, then the last again.
class FakePush {
public:
    // Members are built in declaration order. server_, declared last, starts its thread only after
    // script_ and count_ are ready, and it is destroyed first, joining that thread before the
    // script goes away.
    explicit FakePush(std::vector<RawAnswer> script)
        : script_(std::move(script)), server_([this](const RawRequest& r) { return next(r); }) {}
    std::string origin() const { return server_.origin(); }
    std::vector<RawRequest> requests() const { return server_.requests(); }
    // An optional callback run on the server thread before each answer, so a test can act while a
    // request is in flight.
    std::function<void(const RawRequest&)> on_request;

private:
    // Request n gets script_[n] until the script runs out, then the last entry every time. With
    // {503}, every attempt gets 503; with {429, 200}, the second and later requests get 200.
    RawAnswer next(const RawRequest& r) {
        if (on_request) on_request(r);
        const std::size_t i = std::min(count_++, script_.size() - 1);
        return script_[i];
    }
    std::vector<RawAnswer> script_;
    std::size_t count_ = 0;
    RawHttpServer server_;
};

// Recovers the recipients of one batch from its JSON array body, in message order. A body that
// isn't a JSON array yields an empty list.
std::vector<std::string> tokens_sent(const RawRequest& r) {
    std::vector<std::string> out;
    auto v = pv::json::parse(r.body);
    if (!v.ok() || !v->is_array()) return out;
    for (const auto& m : v->items()) out.push_back(m.find("to")->as_string());
    return out;
}

// Writes the devices to the temporary directory and reads them back, so the targets come from the
// stored file, which the job then updates when it forgets tokens. "host-1" and "canvas-1" are the
// ids later expected in message data.
PushJob job_for(const TempDir& tmp, const std::vector<model::Device>& devices) {
    EXPECT_TRUE(mobile::host::save_devices(tmp.path(), devices).ok());
    return PushJob{mobile::push::targets(mobile::host::load_devices(tmp.path())), kNotice, "host-1",
                   "canvas-1", tmp.path()};
}

// Returns "" once a phone's token is cleared (absent or empty) and "?" when no phone has that
// bind. A lost device therefore never passes for a cleared or a kept token.
std::string token_of(const TempDir& tmp, const std::string& bind) {
    for (const auto& d : mobile::host::load_devices(tmp.path()))
        if (d.bind == bind) return d.push_token.value_or("");
    return "?";
}

// Of the five phones only 1 and 5 qualify: 2 is muted, 3 has no token and 4 has an empty one. The
// survivors keep their input order.
TEST(PushTargets, MutedAndTokenlessPhonesGetNothing) {
    const std::vector<model::Device> devices = {device(1, token(1)), device(2, token(2), true),
                                                device(3, std::nullopt), device(4, ""), device(5, token(5))};
    EXPECT_EQ(mobile::push::targets(devices),
              (std::vector<PushTarget>{{"bind-1", token(1)}, {"bind-5", token(5)}}));
}

TEST(PushMessages, TitleAndBodyFollowTheKind) {
    struct Case {
        std::string kind, text;
    };
    // A shared prefix of the expected "data" object, which each case completes with its own kind.
    const std::string data = R"("data":{"canvasId":"canvas-1","hostId":"host-1","kind":")";
    // Only "needs_input" gets the "needs you" title and the "answer" wording. "done" and the
    // unknown "other" both fall to the "finished" title and the "reply" wording. The expected
    // texts also fix the exact key order and spacing of the compact output.
    const std::vector<Case> cases = {
        {"needs_input", R"({"body":"An agent is waiting for your answer.","channelId":"default",)" + data +
                            R"(needs_input","nodeId":"node-1","notificationId":"item-1"},"priority":"high",)"
                            R"("sound":"default","title":"@claude-a needs you","to":"T"})"},
        {"done", R"({"body":"An agent is waiting for your reply.","channelId":"default",)" + data +
                     R"(done","nodeId":"node-1","notificationId":"item-1"},"priority":"high",)"
                     R"("sound":"default","title":"@claude-a finished","to":"T"})"},
        {"other", R"({"body":"An agent is waiting for your reply.","channelId":"default",)" + data +
                      R"(other","nodeId":"node-1","notificationId":"item-1"},"priority":"high",)"
                      R"("sound":"default","title":"@claude-a finished","to":"T"})"},
    };
    for (const Case& c : cases) {
        auto notice = kNotice;
        notice.kind = c.kind;
        // One message is built per token, in the order given; the second message is checked only
        // for its recipient.
        const auto messages = mobile::push::waiting_notice(notice, "host-1", "canvas-1", {"T", "U"});
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(pv::json::compact(messages[0]), c.text);
        EXPECT_EQ(messages[1]["to"], "U");
    }
}

TEST(PushJobs, TwoHundredFiftyPhonesGoInBatchesOf100InFileOrder) {
    TempDir tmp;
    // The single scripted answer repeats, so all three batches get 200 with an empty ticket list.
    FakePush push({{200, R"({"data":[]})"}});
    ScopedEnv url("PYRVANE_PUSH_URL", push.origin());
    std::vector<model::Device> devices;
    // 250 phones split as 100, 100 and 50. For example, tokens t0..t99 go in the first request and
    // t200..t249 in the last.
    for (int i = 0; i < 250; ++i) devices.push_back(device(i, token(i)));
    Watch watch;
    mobile::push::run_job(job_for(tmp, devices), watch.hooks());
    const auto sent = push.requests();
    ASSERT_EQ(sent.size(), 3u);
    std::vector<std::string> all;
    for (const auto& r : sent) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/--/api/v2/push/send");
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("accept"), "application/json");
        const auto t = tokens_sent(r);
        all.insert(all.end(), t.begin(), t.end());
    }
    EXPECT_EQ(tokens_sent(sent[0]).size(), 100u);
    EXPECT_EQ(tokens_sent(sent[1]).size(), 100u);
    EXPECT_EQ(tokens_sent(sent[2]).size(), 50u);
    ASSERT_EQ(all.size(), 250u);
    for (int i = 0; i < 250; ++i) EXPECT_EQ(all[i], token(i));
    // A clean run logs nothing and never waits.
    EXPECT_TRUE(watch.lines.empty());
    EXPECT_TRUE(watch.waits.empty());
}

TEST(PushJobs, RetriesAndRefusals) {
    // Tickets pair with phones by position, so this answer marks the second of the three phones,
    // bind-2, as no longer registered.
    const std::string dead_second =
        R"({"data":[{"status":"ok"},{"status":"error","details":{"error":"DeviceNotRegistered"}}]})";
    struct Case {
        std::string name;
        std::vector<RawAnswer> script;
        std::size_t requests;
        std::vector<long> waits;
        std::size_t lines;
        std::string line;  // the first line, when there is one
        bool forgets;      // the second phone's token is cleared
    };
    // 503 and 429 are retried after waits of 500 then 1000 ms, for at most three attempts.
    // Refusals such as 400 or 404 are not retried and log one line. A 200 clears nothing when its
    // body isn't JSON, its data isn't an array, or its entry lacks an object "details" whose error
    // is DeviceNotRegistered.
    const std::vector<Case> cases = {
        {"503 503 200", {{503, ""}, {503, ""}, {200, dead_second}}, 3, {500, 1000}, 0, "", true},
        {"429 then 200", {{429, ""}, {200, dead_second}}, 2, {500}, 0, "", true},
        {"503 three times", {{503, ""}}, 3, {500, 1000}, 0, "", false},
        {"400",
         {{400, R"({"errors":[]})"}},
         1,
         {},
         1,
         "pyrvane phone: Expo push refused the request (400)",
         false},
        {"404", {{404, ""}}, 1, {}, 1, "pyrvane phone: Expo push refused the request (404)", false},
        {"200 not json", {{200, "<html>"}}, 1, {}, 0, "", false},
        {"data not an array",
         {{200, R"({"data":{"0":{"details":{"error":"DeviceNotRegistered"}}}})"}},
         1,
         {},
         0,
         "",
         false},
        {"details not an object",
         {{200, R"({"data":[{},{"details":"DeviceNotRegistered"}]})"}},
         1,
         {},
         0,
         "",
         false},
        {"other error",
         {{200, R"({"data":[{},{"status":"error","details":{"error":"MessageTooBig"}}]})"}},
         1,
         {},
         0,
         "",
         false},
        {"fewer tickets",
         {{200, R"({"data":[{"details":{"error":"DeviceNotRegistered"}}]})"}},
         1,
         {},
         0,
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        FakePush push(c.script);
        ScopedEnv url("PYRVANE_PUSH_URL", push.origin());
        Watch watch;
        // Three phones fit in one batch, so the request counts below are attempts, not batches.
        mobile::push::run_job(job_for(tmp, {device(1, token(1)), device(2, token(2)), device(3, token(3))}),
                              watch.hooks());
        EXPECT_EQ(push.requests().size(), c.requests);
        EXPECT_EQ(watch.waits, c.waits);
        ASSERT_EQ(watch.lines.size(), c.lines);
        if (c.lines > 0) {
            EXPECT_EQ(watch.lines[0], c.line);
        }
        // No ticket ever marks bind-3 dead, so its token must survive every case.
        EXPECT_EQ(token_of(tmp, "bind-2"), c.forgets ? "" : token(2));
        EXPECT_EQ(token_of(tmp, "bind-3"), token(3));
        // Only "fewer tickets" marks the first ticket dead, and that ticket has no "status" field,
        // so the details error alone decides. The two phones left without tickets keep their
        // tokens.
        EXPECT_EQ(token_of(tmp, "bind-1"), c.name == "fewer tickets" ? "" : token(1));
    }
}

TEST(PushJobs, ADeadTokenIsClearedOnlyWhileThePhoneStillHoldsIt) {
    TempDir tmp;
    FakePush push({{200, R"({"data":[{},{"details":{"error":"DeviceNotRegistered"}}]})"}});
    // The phone registers a new token while the batch is on its way.
    push.on_request = [&](const RawRequest&) {
        ASSERT_TRUE(mobile::host::register_push_token(tmp.path(), "bind-2", "ExpoPushToken[new]").ok());
    };
    ScopedEnv url("PYRVANE_PUSH_URL", push.origin());
    Watch watch;
    // The dead ticket is for token(2), which bind-2 no longer holds by the time the answer
    // arrives, so the new token stored for it must stay.
    mobile::push::run_job(job_for(tmp, {device(1, token(1)), device(2, token(2))}), watch.hooks());
    ASSERT_EQ(push.requests().size(), 1u);
    EXPECT_EQ(token_of(tmp, "bind-2"), "ExpoPushToken[new]");
    EXPECT_EQ(token_of(tmp, "bind-1"), token(1));
}

TEST(PushJobs, ARefusedConnectionIsWrittenForEachAttempt) {
    // The server is built and destroyed inside the block, leaving an origin whose port has no
    // listener, so connection attempts to it are refused.
    std::string dead_origin;
    {
        RawHttpServer gone([](const RawRequest&) { return RawAnswer{}; });
        dead_origin = gone.origin();
    }
    TempDir tmp;
    ScopedEnv url("PYRVANE_PUSH_URL", dead_origin);
    Watch watch;
    mobile::push::run_job(job_for(tmp, {device(1, token(1))}), watch.hooks());
    // A refused connection is retried like a 503: three attempts, waits of 500 and 1000 ms, and
    // one line per attempt.
    EXPECT_EQ(watch.waits, (std::vector<long>{500, 1000}));
    ASSERT_EQ(watch.lines.size(), 3u);
    for (const auto& line : watch.lines) {
        EXPECT_TRUE(line.starts_with("pyrvane phone: Expo push: ")) << line;
        // Each line must carry some reason after the prefix, not the bare prefix.
        EXPECT_GT(line.size(), std::string("pyrvane phone: Expo push: ").size());
    }
    // A failed send forgets no token.
    EXPECT_EQ(token_of(tmp, "bind-1"), token(1));
}

TEST(PushJobs, WithoutAnAddressNothingIsSentAndOneLineIsWritten) {
    struct Case {
        std::optional<std::string> value;
        std::string line;
    };
    // An unset variable, and an http address other than the loopback origins the other tests use,
    // are both refused before any request.
    const std::vector<Case> cases = {
        {std::nullopt, "pyrvane phone: Expo push: PYRVANE_PUSH_URL is not set"},
        {"http://10.1.2.3", "pyrvane phone: Expo push: PYRVANE_PUSH_URL is not an https address"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        ScopedEnv url("PYRVANE_PUSH_URL", c.value);
        Watch watch;
        std::vector<model::Device> devices;
        // 150 phones make two batches, yet only one line is expected, so the address is checked
        // once per job rather than once per batch.
        for (int i = 0; i < 150; ++i) devices.push_back(device(i, token(i)));
        mobile::push::run_job(job_for(tmp, devices), watch.hooks());
        EXPECT_EQ(watch.lines, std::vector<std::string>{c.line});
        EXPECT_TRUE(watch.waits.empty());
    }
}

TEST(PushNotify, StartsAJobOnlyWhenAPhoneIsATarget) {
    TempDir tmp;
    FakePush push({{200, R"({"data":[{"details":{"error":"DeviceNotRegistered"}}]})"}});
    ScopedEnv url("PYRVANE_PUSH_URL", push.origin());

    // Phone 1 is muted and phone 2 has no token, so this notify has no target and must start no
    // job.
    ASSERT_TRUE(
        mobile::host::save_devices(tmp.path(), {device(1, token(1), true), device(2, std::nullopt)}).ok());
    mobile::push::notify(tmp.path(), kNotice, "host-1", "canvas-1");

    // Now phone 3 is a target while muted phone 1 is still skipped. The answer's single ticket
    // marks phone 3 dead.
    ASSERT_TRUE(
        mobile::host::save_devices(tmp.path(), {device(1, token(1), true), device(3, token(3))}).ok());
    mobile::push::notify(tmp.path(), kNotice, "host-1", "canvas-1");
    // The job runs on its own thread: wait for it to forget the dead token.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 10 ms for up to 20 s. The cleared token shows that the job has handled its
    // answer.
    while (token_of(tmp, "bind-3") != "" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(token_of(tmp, "bind-3"), "");
    const auto sent = push.requests();
    // Exactly one request proves the first notify sent nothing, and the muted phone is absent from
    // it.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(tokens_sent(sent[0]), std::vector<std::string>{token(3)});
}

}  // namespace
