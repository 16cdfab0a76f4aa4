// The phone host loop without a network: a relay link that the test scripts,
// a connector that counts its calls, and a set clock that each idle turn moves
// on by its sleep.
#include "mobile/host_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "mobile/device_store.h"
#include "mobile/relay_address.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mobile::host::Clock;
using mobile::host::PhoneCommand;
using mobile::host::RelayRead;
using namespace std::chrono_literals;

// This is the fixed starting value of the fake wall clock, in milliseconds. Sleeps and connected
// turns in run_for advance it together with the steady clock.
constexpr std::uint64_t kWall = 1'767'225'600'000;
// The same phone id serves as the paired device and as the approved phone of a pairing.
constexpr const char* kPhone = "c0ffee00-1234-4abc-9def-0123456789ab";

// A relay link whose reads the test lines up; an empty queue reads nothing.
struct ScriptedLink : mobile::host::RelayLink {
    // Both pointers refer to fixture members, so every link the connector makes reads the same
    // queue and counts closes in the same counter. The fixture must therefore outlive each link.
    std::deque<RelayRead>* reads;
    int* closes;
    ScriptedLink(std::deque<RelayRead>* r, int* c) : reads(r), closes(c) {}
    RelayRead read_for(std::chrono::milliseconds) override {
        // It returns at once and takes no fake time; run_for adds the read wait itself.
        if (reads->empty()) return {};
        RelayRead r = std::move(reads->front());
        reads->pop_front();
        return r;
    }
    void close() override { ++*closes; }
    // Outgoing frames are accepted and dropped.
    pv::Status write_binary(std::span<const std::uint8_t>) override { return pv::ok(); }
};

// This builds an account error the way the service reports it. The CallError text is "message
// (code)", and the AccountError carries status, code and message separately.
mobile::api::CallError service_error(std::uint16_t status, std::string code, std::string message) {
    return {message + " (" + code + ")", mobile::api::AccountError{status, code, message}};
}

class HostLoopTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    // The clock starts far from its zero, so times set back from it, such as an approval a minute
    // ago, remain valid time points.
    Clock::time_point clock = Clock::time_point{} + 1000h;
    std::uint64_t wall = kWall;
    std::vector<pv::json::Sorted> events;
    std::vector<Clock::time_point> attempts;
    std::deque<mobile::api::CallResult<bool>> answers;  // of the connector: false fails with `failure`
    // When set, every connection attempt fails with this error. When empty, each attempt yields a
    // new ScriptedLink.
    std::optional<mobile::api::CallError> failure;
    std::deque<RelayRead> reads;
    int closes = 0;
    // The loop receives the same object through LinkWorld, so agents->replace in a test changes
    // what the loop reads.
    std::shared_ptr<mobile::host::SharedAgents> agents = std::make_shared<mobile::host::SharedAgents>();
    // This is the sending half of the loop's command channel; resetting it closes the channel.
    mobile::host::CommandSender commands;
    std::unique_ptr<mobile::host::HostLoop> loop;

    // Each call builds a fresh loop, so tests with rows can call it again. paired first writes the
    // phone into devices.json. registered sets the flag on a new in-memory identity, not one
    // loaded from disk.
    void start(bool registered = true, bool paired = true) {
        if (paired) {
            ASSERT_TRUE(mobile::host::new_device(dir.path(), kPhone, "Pixel", "android").ok());
        }
        auto identity = mobile::host::HostIdentity::create();
        ASSERT_TRUE(identity.ok());
        identity->registered = registered;
        mobile::host::LinkWorld w;
        w.write_event = [this](const pv::json::Sorted& e) { events.push_back(e); };
        w.agents = agents;
        w.connect = [this](mobile::host::HostLoop&)
            -> mobile::api::CallResult<std::unique_ptr<mobile::host::RelayLink>> {
            // The fake time of every attempt is recorded, failed ones included, for the back-off
            // tests to measure.
            attempts.push_back(clock);
            if (failure) return *failure;
            return std::unique_ptr<mobile::host::RelayLink>(std::make_unique<ScriptedLink>(&reads, &closes));
        };
        // Each idle sleep moves both clocks forward by exactly the requested time, so back-off
        // delays cost no real time.
        w.sleep = [this](std::chrono::milliseconds d) {
            clock += d;
            wall += static_cast<std::uint64_t>(d.count());
        };
        w.push = [](const mobile::host::PushNotice&, const mobile::host::HostIdentity&) {};
        w.now = [this] { return clock; };
        w.wall_ms = [this] { return wall; };
        w.access_epoch = [] { return std::uint64_t{0}; };
        w.phone_dir = dir.path();
        w.log = [](std::string_view) {};
        // The receiving end goes to the loop and the sending end stays with the fixture.
        auto [tx, rx] = runtime::make_channel<PhoneCommand>();
        commands = std::move(tx);
        loop = std::make_unique<mobile::host::HostLoop>(std::move(w), std::move(*identity), "token",
                                                        std::move(rx));
    }

    const pv::json::Sorted& last() const { return events.back(); }
    // These helpers read events.back(), so at least one event must exist. A null message maps to
    // nullopt.
    std::string last_state() const { return events.back()["state"].get<std::string>(); }
    std::optional<std::string> last_message() const {
        const auto& m = events.back()["message"];
        return m.is_null() ? std::nullopt : std::optional<std::string>(m.get<std::string>());
    }
    // Turns until the clock passed `span`, at most 10,000 turns.
    void run_for(std::chrono::milliseconds span) {
        const auto until = clock + span;
        // The turn cap stops a loop that neither sleeps nor connects from spinning forever.
        for (int i = 0; i < 10'000 && clock < until; ++i) {
            // A false turn means the loop has ended, so turning stops.
            if (!loop->turn()) return;
            if (!loop->connected()) continue;  // the idle turn slept
            clock += 200ms;                    // a connected turn's read wait
            wall += 200;
        }
    }
};

TEST(HostLoopRules, BackoffDoublesUpToThirtySeconds) {
    // The wait doubles from one second and is capped at 30 from the sixth failure on, since
    // doubling 16 would give 32.
    const std::vector<int> want = {1, 2, 4, 8, 16, 30, 30, 30};
    for (std::uint32_t f = 0; f < want.size(); ++f)
        EXPECT_EQ(mobile::host::backoff(f).count(), want[f]) << "after " << f << " failures";
    // A failure count near the top of uint32 still yields the cap.
    EXPECT_EQ(mobile::host::backoff(4'000'000'000u).count(), 30);
}

TEST(HostLoopRules, ErrorTexts) {
    struct Row {
        mobile::api::CallError error;
        std::string want;
    };
    // A 401 with SESSION_REQUIRED gets a fixed sign-in text whatever its message. Other account
    // errors show the service name and the message without the code, also when the code is absent.
    // Non-account errors show their whole context chain, outermost first.
    const std::vector<Row> rows = {
        {service_error(401, "SESSION_REQUIRED", "session gone"), "Sign in to Vesmark again."},
        {service_error(403, "HOST_INACTIVE", "host inactive"), "Vesmark: host inactive"},
        {{"request failed (500)", mobile::api::AccountError{500, std::nullopt, "request failed"}},
         "Vesmark: request failed"},
        {mobile::host::call_error(pv::Error("inner").context("outer")), "outer: inner"},
    };
    for (const Row& r : rows) EXPECT_EQ(mobile::host::error_text(r.error), r.want);
}

TEST(HostLoopRules, FingerprintIgnoresTheLastMessage) {
    model::Agent a;
    a.id = "a";
    a.state = model::AgentState::Working;
    a.state_since = 5;
    a.title = "t";
    const std::string base = mobile::host::agent_fingerprint({a});
    // An empty agent list gives an empty fingerprint.
    EXPECT_EQ(mobile::host::agent_fingerprint({}), "");

    model::Agent said = a;
    said.last_message = "something new";
    // The last message is left out, so new text alone changes nothing.
    EXPECT_EQ(mobile::host::agent_fingerprint({said}), base);

    struct Row {
        const char* name;
        std::function<void(model::Agent&)> change;
    };
    const std::vector<Row> changes = {
        {"state", [](model::Agent& x) { x.state = model::AgentState::NeedsInput; }},
        {"since", [](model::Agent& x) { x.state_since = 6; }},
        {"since gone", [](model::Agent& x) { x.state_since.reset(); }},
        {"title", [](model::Agent& x) { x.title = "u"; }},
        {"title empty", [](model::Agent& x) { x.title = ""; }},
        {"title gone", [](model::Agent& x) { x.title.reset(); }},
    };
    // Changing state, state_since or title changes the fingerprint, including a title that becomes
    // empty or disappears.
    for (const Row& r : changes) {
        model::Agent b = a;
        r.change(b);
        EXPECT_NE(mobile::host::agent_fingerprint({b}), base) << r.name;
    }
    model::Agent empty = a;
    empty.title = "";
    model::Agent none = a;
    none.title.reset();
    // An empty title and a missing title must not give the same fingerprint.
    EXPECT_NE(mobile::host::agent_fingerprint({empty}), mobile::host::agent_fingerprint({none}));
}

TEST(HostLoopRules, RelayAddresses) {
    struct Row {
        std::optional<std::string> base;
        std::string want;  // "host port target" or the error
    };
    const std::vector<Row> rows = {
        {std::nullopt, "the relay address is not set (PYRVANE_RELAY_URL)"},
        {"", "the relay address is not set (PYRVANE_RELAY_URL)"},
        {"wss://relay.example", "relay.example 443 /v1/host/h"},
        {"wss://relay.example:8443/base/", "relay.example 8443 /base/v1/host/h"},
        {"ws://127.0.0.1:9000", "127.0.0.1 9000 /v1/host/h"},
        {"ws://[::1]:9000", "::1 9000 /v1/host/h"},
        {"ws://localhost", "localhost 80 /v1/host/h"},
        {"ws://relay.example", "ws:// is allowed only to this computer"},
        {"https://relay.example", "the relay address is not a ws:// or wss:// address"},
        {"wss://user@relay.example", "the relay address must not carry user details"},
    };
    for (const Row& r : rows) {
        auto a = mobile::host::relay_address(r.base, "h");
        const std::string got = a.ok() ? a->host + " " + a->port + " " + a->target : a.error().full_text();
        EXPECT_EQ(got, r.want) << (r.base ? *r.base : "(unset)");
    }
    // Tab, space and visible characters pass.
    EXPECT_TRUE(mobile::host::header_value_ok("vesmark-ticket.abc\tdef ~"));
    // The NUL case is built with an explicit length of 3, because a plain C string would stop at
    // the NUL.
    for (std::string bad : {std::string("a\nb"), std::string("a\x7f"), std::string("a\0b", 3)})
        EXPECT_FALSE(mobile::host::header_value_ok(bad));
}

TEST_F(HostLoopTest, DevicesAreReadAgainOnlyWhenTheFileTimeChanges) {
    // The loop starts unpaired, so devices.json does not exist yet.
    start(true, false);
    EXPECT_FALSE(loop->has_devices());
    // The device is added after the loop exists, so has_devices must notice a file that has just
    // appeared.
    ASSERT_TRUE(mobile::host::new_device(dir.path(), kPhone, "Pixel", "android").ok());
    const fs::path file = dir.path() / "devices.json";
    const auto time = fs::last_write_time(file);
    EXPECT_TRUE(loop->has_devices());
    // The same time with other contents: the cached answer stands.
    ASSERT_TRUE(mobile::host::remove_device(dir.path(), kPhone).ok());
    // Restoring the old write time makes the changed file look unchanged to the loop.
    fs::last_write_time(file, time);
    EXPECT_TRUE(loop->has_devices());
    // One second later counts as a new time, so the file is read again and no device is found.
    fs::last_write_time(file, time + 1s);
    EXPECT_FALSE(loop->has_devices());
    // A missing file reads as no devices.
    fs::remove(file);
    EXPECT_FALSE(loop->has_devices());
}

TEST_F(HostLoopTest, ConnectsAtOnceAndBacksOffAfterFailures) {
    start();
    // Every attempt fails, while the identity is registered and a phone is paired, so the loop
    // keeps retrying.
    failure = mobile::host::call_error(pv::Error("connecting to the relay: refused"));
    const auto t0 = clock;
    run_for(140s);
    // With gaps of 1, 2, 4, 8, 16 and 30 seconds, the seventh attempt comes near 61 s, well inside
    // 140 s.
    ASSERT_GE(attempts.size(), 7u);
    const std::vector<int> gaps = {1, 2, 4, 8, 16, 30};
    // The first attempt happens on the first turn, without waiting.
    EXPECT_EQ(attempts[0], t0);
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i + 1] - attempts[i]);
        // Due at the back-off, taken on the first turn after it.
        EXPECT_GE(gap, std::chrono::seconds(gaps[i])) << i;
        // The upper bound allows under 300 ms of lateness for the turn that makes the attempt.
        EXPECT_LT(gap, std::chrono::seconds(gaps[i]) + 300ms) << i;
    }
    EXPECT_EQ(last_state(), "offline");
    EXPECT_EQ(last_message(), "connecting to the relay: refused");

    // The next due attempt, at most 30 s away, succeeds. Success resets the failure count and
    // clears the message.
    failure.reset();
    run_for(31s);
    EXPECT_EQ(last_state(), "connected");
    EXPECT_EQ(last_message(), std::nullopt);
    EXPECT_EQ(loop->failures(), 0u);
}

TEST_F(HostLoopTest, NothingToConnectForOnlySleeps) {
    struct Row {
        bool registered;
        bool paired;
    };
    // In every row either the identity is unregistered or no phone is paired, so there is nothing
    // to connect for.
    for (Row r : {Row{false, true}, Row{true, false}, Row{false, false}}) {
        SCOPED_TRACE(std::to_string(r.registered) + std::to_string(r.paired));
        // All rows share one fixture, so the previous row's device file and records are removed
        // before start builds a new loop.
        fs::remove(dir.path() / "devices.json");
        attempts.clear();
        events.clear();
        start(r.registered, r.paired);
        // Events were cleared, so a status is published before last_state reads the newest event.
        loop->publish_status();
        run_for(5s);
        EXPECT_TRUE(attempts.empty());
        EXPECT_EQ(last_state(), "offline");
    }
}

TEST_F(HostLoopTest, AccountRefusalsHalt) {
    struct Row {
        std::string code;
        std::string state;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"HOST_INACTIVE", "offline", "Pair a phone to connect."},
        {"SESSION_REQUIRED", "signed-out", "Sign in to Vesmark again to reconnect your phone."},
    };
    // Both refusals carry status 401; the code alone decides the state and the message.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        fs::remove(dir.path() / "devices.json");
        attempts.clear();
        start();
        failure = service_error(401, r.code, "no");
        run_for(60s);
        // A single refused attempt halts the loop, and 60 s of turns bring no retry.
        EXPECT_EQ(attempts.size(), 1u);
        EXPECT_TRUE(loop->halted());
        EXPECT_EQ(last_state(), r.state);
        EXPECT_EQ(last_message(), r.message);
    }
    // A new token after "signed-out" connects again; after HOST_INACTIVE it
    // does not (pairing clears that).
    failure.reset();
    // The loop is now the last row's, halted on SESSION_REQUIRED. attempts was cleared when that
    // row started, so its refused attempt plus the new one make 2.
    commands.send({PhoneCommand::Token{"fresh"}});
    run_for(1s);
    EXPECT_EQ(loop->access_token(), "fresh");
    EXPECT_EQ(attempts.size(), 2u);
    EXPECT_EQ(last_state(), "connected");
}

TEST_F(HostLoopTest, TokenWhileOfflineDoesNotClearTheHalt) {
    start();
    failure = service_error(403, "HOST_INACTIVE", "inactive");
    run_for(1s);
    commands.send({PhoneCommand::Token{"fresh"}});
    // The token arrives after the halt on HOST_INACTIVE; five more seconds bring no second
    // attempt.
    run_for(5s);
    EXPECT_EQ(attempts.size(), 1u);
    EXPECT_TRUE(loop->halted());
}

TEST_F(HostLoopTest, CloseCodes) {
    struct Row {
        std::uint16_t code;
        std::string state;
        std::optional<std::string> message;
        bool reconnects;
    };
    const std::string again = "Vesmark closed the connection. Pair the phone again.";
    // 4401 and 4403 ask for pairing again, and 4409 reports another copy on the same identity; all
    // three halt. 4402, the normal WebSocket close 1000 and the abnormal 1006 reconnect through
    // the back-off.
    const std::vector<Row> rows = {
        {4401, "offline", again, false},
        {4403, "offline", again, false},
        {4409, "offline", "Another copy of Pyrvane connected with this identity.", false},
        {4402, "connecting", std::nullopt, true},
        {1000, "connecting", std::nullopt, true},
        {1006, "connecting", std::nullopt, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        fs::remove(dir.path() / "devices.json");
        attempts.clear();
        start();
        // 400 ms of turns are enough for the first, immediate attempt to connect.
        run_for(400ms);
        ASSERT_EQ(last_state(), "connected");
        // A close carrying the row's code is queued and read on the next connected turn.
        reads.push_back({RelayRead::Kind::closed, {}, r.code, ""});
        run_for(400ms);
        EXPECT_EQ(last_state(), r.state);
        EXPECT_EQ(last_message(), r.message);
        EXPECT_EQ(loop->halted(), !r.reconnects);
        EXPECT_FALSE(loop->connected());
        run_for(2s);
        // Two more seconds pass the one-second back-off, so a reconnecting row makes its second
        // attempt.
        EXPECT_EQ(attempts.size(), r.reconnects ? 2u : 1u);
        if (r.reconnects) {
            EXPECT_GE(attempts[1] - attempts[0], 1s);
            EXPECT_EQ(last_state(), "connected");
        }
    }
}

TEST_F(HostLoopTest, ReadFailureReconnectsLater) {
    start();
    run_for(400ms);
    // A failed read carrying the transport's error text is queued.
    reads.push_back({RelayRead::Kind::failed, {}, 0, "connection reset"});
    run_for(400ms);
    EXPECT_EQ(last_state(), "connecting");
    // The read error is shown after a fixed prefix and counts as one failure.
    EXPECT_EQ(last_message(), "Lost the connection: connection reset");
    EXPECT_EQ(loop->failures(), 1u);
    // Nothing to read and ignored reads never change the state.
    run_for(2s);
    EXPECT_EQ(last_state(), "connected");
    const std::size_t before = events.size();
    run_for(3s);
    // With an empty queue, further connected turns publish no events.
    EXPECT_EQ(events.size(), before);
}

TEST_F(HostLoopTest, StopClosesTheConnectionAndEnds) {
    start();
    run_for(400ms);
    ASSERT_TRUE(loop->connected());
    // Stop is read on the next turn. It closes the link once, publishes offline, and the turn
    // reports the end.
    commands.send({PhoneCommand::Stop{}});
    EXPECT_FALSE(loop->turn());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(last_state(), "offline");
    EXPECT_TRUE(loop->ended());
}

TEST_F(HostLoopTest, ClosedChannelEndsTheLoop) {
    start();
    run_for(400ms);
    // Dropping the sender closes the channel, and the loop ends the same way as on Stop.
    commands.reset();
    EXPECT_FALSE(loop->turn());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(last_state(), "offline");
}

TEST_F(HostLoopTest, EveryCommandPublishes) {
    start(false, false);
    // Three commands are queued before a single turn. The loop handles all of them in that turn
    // and publishes once for each.
    commands.send({PhoneCommand::Pair{}});
    commands.send({PhoneCommand::Decide{true}});
    commands.send({PhoneCommand::Revoke{"x"}});
    ASSERT_TRUE(loop->turn());
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(last()["type"], "phone");
    EXPECT_EQ(last()["host"], loop->identity().host_id);
    // pairing is null in the event even after a Pair command here.
    EXPECT_TRUE(last()["pairing"].is_null());
}

TEST_F(HostLoopTest, PairingExpiry) {
    struct Row {
        const char* name;
        std::int64_t past_ms;                          // how long ago expiresAt was
        std::optional<std::chrono::seconds> approved;  // how long ago the phone was allowed
        std::optional<std::string> message;            // none: the pairing is kept
    };
    // past_ms is how far the wall clock lies beyond expiresAt: 59 s past is kept and 61 s past
    // expires. The approved rows put expiresAt 300 s ahead, so only the approval's age can end
    // them. There, 59 s is kept and 60 s is given up.
    const std::vector<Row> rows = {
        {"59 s past", 59'000, std::nullopt, std::nullopt},
        {"61 s past", 61'000, std::nullopt, "The pairing code expired."},
        {"approved 59 s ago", -300'000, 59s, std::nullopt},
        {"approved 60 s ago", -300'000, 60s, "The phone didn't finish pairing. Try again."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(dir.path() / "devices.json");
        events.clear();
        // An approved pairing has already allowed the phone, so those rows start with it in
        // devices.json.
        start(false, r.approved.has_value());
        // Connection attempts fail, so the turn does not get connected.
        failure = mobile::host::call_error(pv::Error("offline here"));
        auto& p = loop->pairing();
        p = mobile::host::Pairing{};
        p->qr = "https://pair.example/pair#x";
        // Signed arithmetic lets a negative past_ms put expiresAt in the future: wall minus
        // -300,000 is 300 s ahead.
        p->expires_at = static_cast<std::uint64_t>(static_cast<std::int64_t>(wall) - r.past_ms);
        if (r.approved) {
            p->approved_bind = kPhone;
            p->approved_at = clock - *r.approved;
        }
        loop->turn();
        EXPECT_EQ(loop->pairing().has_value(), !r.message);
        if (r.message) {
            EXPECT_EQ(last_message(), r.message);
            EXPECT_TRUE(last()["pairing"].is_null());
            // The allowed phone that never finished is gone again.
            EXPECT_FALSE(loop->has_devices());
        }
    }
}

TEST_F(HostLoopTest, PairingShowsInTheEvent) {
    // The loop is unregistered and unpaired, yet the pairing set below still makes it attempt a
    // connection.
    start(false, false);
    failure = mobile::host::call_error(pv::Error("offline here"));
    auto& p = loop->pairing();
    p = mobile::host::Pairing{};
    p->qr = "https://pair.example/pair#x";
    p->expires_at = wall + 1000;
    p->code = "123456";
    loop->publish_status();
    // label is null and finishing false when only qr, expiresAt and code were set.
    const auto& pairing = last()["pairing"];
    EXPECT_EQ(pairing, (pv::json::Sorted{{"qr", "https://pair.example/pair#x"},
                                         {"expiresAt", wall + 1000},
                                         {"code", "123456"},
                                         {"label", nullptr},
                                         {"finishing", false}}));
    // A running pairing connects without a registered identity.
    loop->turn();
    // Exactly one attempt is made, and it fails with the preset error.
    EXPECT_EQ(attempts.size(), 1u);
}

TEST_F(HostLoopTest, AgentChangesAreNoticedOnReadTurns) {
    start();
    model::Agent a;
    a.id = "a";
    a.state = model::AgentState::Working;
    agents->replace({a});
    // The first connected turns compute a fingerprint from the shared agents.
    run_for(400ms);
    const std::string first = loop->fingerprint();
    EXPECT_FALSE(first.empty());
    a.last_message = "new words";
    agents->replace({a});
    // Only last_message changed, and the fingerprint leaves it out.
    run_for(400ms);
    EXPECT_EQ(loop->fingerprint(), first);
    a.state = model::AgentState::NeedsInput;
    agents->replace({a});
    run_for(400ms);
    EXPECT_NE(loop->fingerprint(), first);
}

}  // namespace
