// Pairing and revocation on the phone host loop, against the fake account
// service: pair-create and the pairing link, the phone that arrives, allow
// and finalize, deny, cancel and revoke. The phone's session is set up with
// known transport keys; the loop's relay link records what it is sent.
#include "mobile/pairing.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "common/base64url.h"
#include "mobile/byte_order.h"
#include "mobile/device_store.h"
#include "mobile/devices_file.h"
#include "mobile/fake_account.h"
#include "mobile/frames.h"
#include "mobile/relay_envelope.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mobile::host::Clock;
using mobile::host::PhoneCommand;
using testing_support::FakeAccount;
using testing_support::ScopedEnv;
using Json = pv::json::Sorted;
using namespace std::chrono_literals;

// A fixed wall-clock value in milliseconds, returned by the loop's wall_ms until a test changes
// wall.
constexpr std::uint64_t kWall = 1'767'225'600'000;
// kPhone and kOther differ only in their last digit, so any code that mixed up two binds would
// show.
constexpr const char* kPhone = "c0ffee00-1234-4abc-9def-0123456789ab";
constexpr const char* kOther = "c0ffee00-1234-4abc-9def-0123456789ac";

// A relay link that never has anything to read and records each binary write into the fixture's
// sent vector. That vector must outlive the link.
struct RecordingLink : mobile::host::RelayLink {
    std::vector<mobile::frames::Bytes>* out;
    explicit RecordingLink(std::vector<mobile::frames::Bytes>* o) : out(o) {}
    // A default RelayRead, so the loop never receives anything from the relay.
    mobile::host::RelayRead read_for(std::chrono::milliseconds) override { return {}; }
    void close() override {}
    pv::Status write_binary(std::span<const std::uint8_t> m) override {
        out->emplace_back(m.begin(), m.end());
        return pv::ok();
    }
};

// A key with every byte set to b. Keys 1 and 2, crossed, give the host and the phone matching
// transport states.
mobile::noise::Key key_of(std::uint8_t b) {
    mobile::noise::Key k;
    k.fill(b);
    return k;
}

// The loop reads time only through clock and wall, and the account calls go to FakeAccount through
// the environment, so tests move time by changing these fields.
class PairingTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    FakeAccount account;
    // Members are built in declaration order, so account already exists when its origin is read
    // here.
    ScopedEnv url{"PYRVANE_ACCOUNT_URL", account.origin()};
    ScopedEnv key{"PYRVANE_ACCOUNT_KEY", std::string(FakeAccount::kKey)};
    ScopedEnv pair_url{"PYRVANE_PAIR_URL", std::string("https://pair.example/")};
    Clock::time_point clock = Clock::time_point{} + 1000h;
    std::uint64_t wall = kWall;
    std::vector<Json> events;
    std::vector<mobile::frames::Bytes> sent;
    mobile::host::CommandSender commands;
    std::unique_ptr<mobile::host::HostLoop> loop;
    mobile::host::HostIdentity identity;
    // The token carries session id "s-1", which matches what SetUp tells the fake account to
    // expect.
    std::string token = testing_support::token_with(R"({"session_id":"s-1"})");
    // The phone's end of the transport. phone_waits sets it, and phone_got uses it to decrypt what
    // the host sends.
    std::optional<mobile::noise::TransportState> phone_side;

    // The identity is created and saved to the temp folder before the loop starts. The fake
    // account is told its signing key, session and token.
    void SetUp() override {
        auto id = mobile::host::HostIdentity::create();
        ASSERT_TRUE(id.ok());
        identity = *id;
        ASSERT_TRUE(identity.save(dir.path()).ok());
        account.expect(identity.sign_public_key(), "s-1", token);
        start();
    }

    // Each relay connect yields a RecordingLink into sent, and sleep advances the fake clock
    // instead of waiting. The phone folder defaults to the temp folder. Calling start again
    // replaces both the loop and the command sender.
    void start(std::optional<fs::path> phone_dir = std::nullopt) {
        mobile::host::LinkWorld w;
        w.write_event = [this](const Json& e) { events.push_back(e); };
        w.connect = [this](mobile::host::HostLoop&)
            -> mobile::api::CallResult<std::unique_ptr<mobile::host::RelayLink>> {
            return std::unique_ptr<mobile::host::RelayLink>(std::make_unique<RecordingLink>(&sent));
        };
        w.sleep = [this](std::chrono::milliseconds d) { clock += d; };
        w.push = [](const mobile::host::PushNotice&, const mobile::host::HostIdentity&) {};
        w.now = [this] { return clock; };
        w.wall_ms = [this] { return wall; };
        w.access_epoch = [] { return std::uint64_t{0}; };
        w.phone_dir = phone_dir ? *phone_dir : dir.path();
        w.log = [](std::string_view) {};
        // The fixture keeps the sending end of the channel, and the loop owns the receiving end.
        auto [tx, rx] = runtime::make_channel<PhoneCommand>();
        commands = std::move(tx);
        loop = std::make_unique<mobile::host::HostLoop>(std::move(w), identity, token, std::move(rx));
    }

    // Sends one command and runs the turn that takes it.
    void command(PhoneCommand c) {
        commands.send(std::move(c));
        loop->turn();
    }
    // Reads "message" from the last event, with JSON null becoming nullopt. At least one event
    // must have been written.
    std::optional<std::string> message() const {
        const auto& m = events.back()["message"];
        return m.is_null() ? std::nullopt : std::optional<std::string>(m.get<std::string>());
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        // When a target has no '?', find returns npos and substr keeps the whole target.
        for (const auto& r : account.requests()) out.push_back(r.target.substr(0, r.target.find('?')));
        return out;
    }
    // Parses the body of the first request whose target matches exactly. If there is none, it
    // returns a null Json.
    Json body_of(const std::string& target) const {
        for (const auto& r : account.requests())
            if (r.target == target) return Json::parse(r.body);
        return nullptr;
    }
    void answer(const std::string& function, int status, const Json& body) {
        account.answer_with("/functions/v1/" + function, {status, body.dump()});
    }

    // A pairing with a phone that proved its keys and waits for the person.
    void phone_waits(const std::string& bind = kPhone) {
        // The intent expires 300,000 ms after the current wall time.
        answer("mobile-pair-create", 200,
               {{"intentId", "i-1"}, {"secret", "sec"}, {"expiresAt", wall + 300'000}});
        command({PhoneCommand::Pair{}});
        ASSERT_TRUE(loop->pairing());
        // The session is built by hand in the pairing stage with transport keys (1, 2). phone_side
        // below uses (2, 1), so it can read what the host seals.
        mobile::host::PhoneSession s;
        s.bind = bind;
        s.session = 5;
        s.stage = mobile::host::Stage::pairing;
        s.noise = mobile::noise::TransportState::from_keys(key_of(1), key_of(2));
        s.last_activity = clock;
        s.entry.bind = bind;
        s.entry.device_static_pub = "static-pub";
        s.entry.device_sign_pub = "sign-pub";
        s.entry.label = "Pixel";
        s.entry.platform = "android";
        s.entry.from_intent = true;
        s.entry.intent_id = "i-1";
        s.entry.state_version = 4;
        phone_side = mobile::noise::TransportState::from_keys(key_of(2), key_of(1));
        // Offers the entry with code "123456" to the pairing; this must succeed before the session
        // is inserted.
        ASSERT_TRUE(loop->host().deps.offer_pairing(bind, s.entry, "123456"));
        loop->host().sessions.emplace(bind, std::move(s));
        loop->turn();  // connects: the pairing asks for the relay
        ASSERT_TRUE(loop->connected());
        // Cleared so that phone_got sees only what later steps send.
        sent.clear();
    }

    // What the phone got since the last call: whole messages, and close codes.
    std::vector<mobile::frames::Message> phone_got(std::vector<std::uint16_t>* closes = nullptr) {
        std::vector<mobile::frames::Message> out;
        mobile::frames::Reassembler r;
        // Each message sent is an envelope; unreadable ones are skipped. A close envelope carries
        // its code in its first two bytes, most significant first. Data envelopes are decrypted in
        // order, because each decrypt advances the nonce, and the reassembler hands back a message
        // only once it is complete.
        for (const auto& m : sent) {
            auto env = mobile::frames::read_envelope(m);
            if (!env.ok()) continue;
            if (env->type == mobile::frames::kClose && closes)
                closes->push_back(mobile::get_be16(env->payload.data()));
            if (env->type != mobile::frames::kData) continue;
            auto plain = mobile::noise::decrypt(*phone_side, env->payload);
            EXPECT_TRUE(plain.ok());
            auto whole = r.push(*plain);
            if (whole.ok() && *whole) out.push_back(std::move(**whole));
        }
        // Clears sent, so the next call reports only newer messages.
        sent.clear();
        return out;
    }
    static Json json_of(const mobile::frames::Message& m) {
        return Json::parse(std::string(m.bytes.begin(), m.bytes.end()));
    }
};

// The trailing newline is trimmed, and blank, empty or missing output falls back to "linux". An
// invalid byte becomes U+FFFD (EF BF BD), and " (Pyrvane)" is appended in every case.
TEST(PairingWords, ComputerNameAndMachine) {
    struct Row {
        std::optional<std::string> printed;
        std::string want;
    };
    const std::vector<Row> rows = {
        {"desk-1\n", "desk-1 (Pyrvane)"},
        {"  \n\t ", "linux (Pyrvane)"},
        {"", "linux (Pyrvane)"},
        {std::nullopt, "linux (Pyrvane)"},
        {"b\xff"
         "ad\n",
         "b\xef\xbf\xbd"
         "ad (Pyrvane)"},
    };
    for (const Row& r : rows) EXPECT_EQ(mobile::host::computer_name([&] { return r.printed; }), r.want);
    EXPECT_EQ(mobile::host::machine_word("x86_64"), "desktop");
    EXPECT_EQ(mobile::host::machine_word("MacBookPro18,1"), "laptop");
}

// One pair call sends the platform, machine, host id and name. The link's fragment is the
// base64url form of the sorted JSON payload with "v" 2, and the host is saved as registered.
TEST_F(PairingTest, PairCreatesALinkAndRegistersOnce) {
    answer("mobile-pair-create", 200, {{"intentId", "i-1"}, {"secret", "sec"}, {"expiresAt", wall + 1000}});
    command({PhoneCommand::Pair{}});
    ASSERT_EQ(calls(), std::vector<std::string>{"/functions/v1/mobile-pair-create"});
    const Json body = body_of("/functions/v1/mobile-pair-create");
    EXPECT_EQ(body["platform"], "mac");
    EXPECT_EQ(body["machine"], "desktop");
    EXPECT_EQ(body["hostId"], identity.host_id);
    EXPECT_TRUE(body["name"].get<std::string>().ends_with(" (Pyrvane)"));
    const Json& pairing = events.back()["pairing"];
    ASSERT_TRUE(pairing.is_object());
    const std::string qr = pairing["qr"];
    ASSERT_TRUE(qr.starts_with("https://pair.example/pair#")) << qr;
    auto payload = pv::base64url_decode(qr.substr(qr.find('#') + 1));
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, Json({{"exp", wall + 1000},
                              {"hostId", identity.host_id},
                              {"hostStatic", identity.static_public},
                              {"intentId", "i-1"},
                              {"secret", "sec"},
                              {"v", 2}})
                            .dump());
    EXPECT_EQ(pairing["expiresAt"], wall + 1000);
    EXPECT_EQ(pairing["code"], nullptr);
    EXPECT_EQ(pairing["finishing"], false);
    auto saved = mobile::host::HostIdentity::load(dir.path());
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->registered);
    // The write time is recorded so the test can show that a second pair does not rewrite
    // host.json.
    const auto written = fs::last_write_time(dir.path() / "host.json");

    // A second pair replaces the intent, the link and the expiry, and leaves host.json alone.
    answer("mobile-pair-create", 200, {{"intentId", "i-2"}, {"secret", "sec2"}, {"expiresAt", wall + 2000}});
    command({PhoneCommand::Pair{}});
    EXPECT_EQ(loop->pairing()->intent_id, "i-2");
    EXPECT_EQ(events.back()["pairing"]["expiresAt"], wall + 2000);
    EXPECT_NE(events.back()["pairing"]["qr"], qr);
    EXPECT_EQ(fs::last_write_time(dir.path() / "host.json"), written);
}

TEST_F(PairingTest, ExpiryOfTheAnswer) {
    struct Row {
        const char* name;
        std::optional<Json> expires;  // none: not in the answer
        std::uint64_t want;
    };
    // A non-negative integer is taken as given. A missing, negative, fractional or text value
    // becomes wall plus 300,000 ms.
    const std::vector<Row> rows = {
        {"given", Json(wall + 5), wall + 5},       {"zero", Json(0), 0},
        {"missing", std::nullopt, wall + 300'000}, {"negative", Json(-5), wall + 300'000},
        {"fractional", Json(1.5), wall + 300'000}, {"text", Json("soon"), wall + 300'000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Json a = {{"intentId", "i"}, {"secret", "s"}};
        if (r.expires) a["expiresAt"] = *r.expires;
        answer("mobile-pair-create", 200, a);
        command({PhoneCommand::Pair{}});
        // An expiry more than 60,000 ms before wall ends the pairing on the same turn. Of these
        // rows only "zero" does this: 0 + 60,000 is below kWall.
        if (r.want + 60'000 < wall) {
            // Taken as it is, and so already expired on the same turn.
            EXPECT_FALSE(loop->pairing());
            EXPECT_EQ(message(), "The pairing code expired.");
            continue;
        }
        ASSERT_TRUE(loop->pairing());
        EXPECT_EQ(loop->pairing()->expires_at, r.want);
    }
}

TEST_F(PairingTest, PairFailures) {
    struct Row {
        const char* name;
        std::optional<std::string> pair_url;
        std::string token;
        int status;
        Json answer;
        std::string message;
        bool calls;
    };
    const std::string good = token;
    // The missing pair address and the missing session id are caught before any request. Malformed
    // answers, 403 and 401 do reach the service. In no row does the host end up registered.
    const std::vector<Row> rows = {
        {"no pairing address",
         std::nullopt,
         good,
         200,
         {{"intentId", "i"}, {"secret", "s"}},
         "the pairing address is not set (PYRVANE_PAIR_URL)",
         false},
        {"no session id",
         "https://pair.example",
         testing_support::token_with(R"({"sub":"u"})"),
         200,
         {{"intentId", "i"}, {"secret", "s"}},
         "Vesmark session is missing its session id",
         false},
        {"no secret",
         "https://pair.example",
         good,
         200,
         {{"intentId", "i"}},
         "pairing response is invalid",
         true},
        {"numbers",
         "https://pair.example",
         good,
         200,
         {{"intentId", 1}, {"secret", 2}},
         "pairing response is invalid",
         true},
        {"refused",
         "https://pair.example",
         good,
         403,
         {{"code", "FORBIDDEN"}, {"message", "not allowed"}},
         "Vesmark: not allowed",
         true},
        {"signed out",
         "https://pair.example",
         good,
         401,
         {{"code", "SESSION_REQUIRED"}, {"message", "gone"}},
         "Sign in to Vesmark again.",
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScopedEnv p("PYRVANE_PAIR_URL", r.pair_url);
        const std::size_t before = account.requests().size();
        answer("mobile-pair-create", r.status, r.answer);
        // Queued ahead of Pair, so the row's token comes before it.
        commands.send({PhoneCommand::Token{r.token}});
        command({PhoneCommand::Pair{}});
        EXPECT_EQ(message(), r.message);
        EXPECT_FALSE(loop->pairing());
        EXPECT_EQ(account.requests().size() > before, r.calls);
        auto saved = mobile::host::HostIdentity::load(dir.path());
        EXPECT_FALSE(saved->registered);
    }
}

// The decide call carries the entry's stateVersion 4. Once 7 comes back, the device is saved at
// once and its credential goes to the phone as a pairing-decision message with id 0.
TEST_F(PairingTest, AllowThenFinalize) {
    phone_waits();
    EXPECT_EQ(events.back()["pairing"]["code"], "123456");
    EXPECT_EQ(events.back()["pairing"]["label"], "Pixel");
    answer("mobile-pair-decide", 200, {{"stateVersion", 7}});
    command({PhoneCommand::Decide{true}});
    EXPECT_EQ(message(), std::nullopt);
    const Json decide = body_of("/functions/v1/mobile-pair-decide");
    EXPECT_EQ(decide, Json({{"bind", kPhone},
                            {"decision", "approve"},
                            {"deviceSignPub", "sign-pub"},
                            {"deviceStaticPub", "static-pub"},
                            {"intentId", "i-1"},
                            {"stateVersion", 4}}));
    // The device is there at once, and the phone has its credential.
    auto got = phone_got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, mobile::frames::kPairingDecision);
    EXPECT_EQ(got[0].id, 0u);
    const std::string credential = json_of(got[0])["credential"];
    EXPECT_TRUE(mobile::host::check_device_credential(dir.path(), kPhone, credential));
    EXPECT_EQ(events.back()["pairing"]["finishing"], true);
    EXPECT_EQ(events.back()["devices"].size(), 1u);

    // A finalize frame from another bind changes nothing.
    const std::size_t calls_before = account.requests().size();
    loop->host().deps.finalize_pairing(kOther);
    EXPECT_EQ(account.requests().size(), calls_before);
    EXPECT_TRUE(loop->pairing());

    answer("mobile-pair-finalize", 200, {{"stateVersion", 8}});
    loop->host().deps.finalize_pairing(kPhone);
    // Finalize sends the stateVersion from the decide answer, and the phone is told the 8 that
    // finalize returns.
    EXPECT_EQ(body_of("/functions/v1/mobile-pair-finalize"),
              Json({{"intentId", "i-1"}, {"stateVersion", 7}}));
    got = phone_got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, mobile::frames::kPairingFinalized);
    EXPECT_EQ(json_of(got[0]), Json({{"bind", kPhone}, {"stateVersion", 8}}));
    EXPECT_FALSE(loop->pairing());
    EXPECT_TRUE(events.back()["pairing"].is_null());
    ASSERT_EQ(events.back()["devices"].size(), 1u);
    EXPECT_EQ(events.back()["devices"][0]["bind"], kPhone);
}

TEST_F(PairingTest, ApprovedPhoneThatNeverFinishesIsRemoved) {
    phone_waits();
    // A stateVersion that is not a number is stored as 0. The approved device is then removed 60 s
    // after the decision unless the phone finalizes: it is still there at 59 s and gone at 60 s.
    answer("mobile-pair-decide", 200, {{"stateVersion", "seven"}});
    command({PhoneCommand::Decide{true}});
    EXPECT_EQ(loop->pairing()->state_version, 0);
    EXPECT_TRUE(loop->has_devices());
    clock += 59s;
    loop->turn();
    EXPECT_TRUE(loop->pairing());
    clock += 1s;
    loop->turn();
    EXPECT_FALSE(loop->pairing());
    EXPECT_EQ(message(), "The phone didn't finish pairing. Try again.");
    EXPECT_TRUE(mobile::host::load_devices(dir.path()).empty());
}

TEST_F(PairingTest, DenyClosesThePhoneAndAddsNothing) {
    phone_waits();
    answer("mobile-pair-decide", 200, Json::object());
    // A denial sends no data message, only close code 4400, and saves no device.
    command({PhoneCommand::Decide{false}});
    EXPECT_EQ(body_of("/functions/v1/mobile-pair-decide")["decision"], "deny");
    std::vector<std::uint16_t> closes;
    EXPECT_TRUE(phone_got(&closes).empty());
    EXPECT_EQ(closes, std::vector<std::uint16_t>{4400});
    EXPECT_FALSE(loop->pairing());
    EXPECT_TRUE(mobile::host::load_devices(dir.path()).empty());
}

// A cancel after approval closes the phone with 4400, removes the device it had saved and shows no
// message.
TEST_F(PairingTest, CancelWhileFinishingRemovesTheDevice) {
    phone_waits();
    answer("mobile-pair-decide", 200, {{"stateVersion", 7}});
    command({PhoneCommand::Decide{true}});
    phone_got();
    command({PhoneCommand::CancelPair{}});
    std::vector<std::uint16_t> closes;
    phone_got(&closes);
    EXPECT_EQ(closes, std::vector<std::uint16_t>{4400});
    EXPECT_FALSE(loop->pairing());
    EXPECT_TRUE(mobile::host::load_devices(dir.path()).empty());
    EXPECT_EQ(message(), std::nullopt);
}

// A decision with no pairing fails. With a pairing whose session has gone, it fails without
// calling the service. A failed decide call leaves nothing approved and nothing saved.
TEST_F(PairingTest, DecideWithoutAPhone) {
    command({PhoneCommand::Decide{true}});
    EXPECT_EQ(message(), "no phone is waiting");
    phone_waits();
    loop->host().sessions.clear();  // the phone went away
    const std::size_t before = account.requests().size();
    command({PhoneCommand::Decide{true}});
    EXPECT_EQ(message(), "the phone disconnected");
    EXPECT_TRUE(loop->pairing());
    EXPECT_EQ(account.requests().size(), before);
    // A failed decide call changes nothing either.
    phone_waits();
    answer("mobile-pair-decide", 409, {{"code", "STALE"}, {"message", "stale intent"}});
    command({PhoneCommand::Decide{true}});
    EXPECT_EQ(message(), "Vesmark: stale intent");
    EXPECT_FALSE(loop->pairing()->approved_bind);
    EXPECT_TRUE(mobile::host::load_devices(dir.path()).empty());
}

TEST_F(PairingTest, RevokeRemovesAndClosesEvenWithTheServiceDown) {
    struct Row {
        const char* name;
        bool service_up;
        std::optional<std::string> message_start;  // none: no message
    };
    // An empty message_start means a message is expected, whatever its text. The service is taken
    // down by pointing its URL at port 1 on loopback.
    const std::vector<Row> rows = {
        {"service up", true, std::nullopt},
        {"service down", false, std::string("")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(mobile::host::new_device(dir.path(), kOther, "Old", "ios").ok());
        phone_waits(kOther);  // an open session of that bind
        std::optional<ScopedEnv> down;
        if (!r.service_up) down.emplace("PYRVANE_ACCOUNT_URL", std::string("http://127.0.0.1:1"));
        command({PhoneCommand::Revoke{kOther}});
        std::vector<std::uint16_t> closes;
        phone_got(&closes);
        // Whether the service is up or down, the open session is closed with 4403 and the device
        // is removed.
        EXPECT_EQ(closes, std::vector<std::uint16_t>{4403});
        EXPECT_TRUE(mobile::host::load_devices(dir.path()).empty());
        EXPECT_EQ(message().has_value(), r.message_start.has_value()) << message().value_or("");
        if (r.service_up) {
            EXPECT_EQ(body_of("/functions/v1/mobile-device-revoke"),
                      Json({{"bind", kOther}, {"hostId", identity.host_id}}));
        }
        // Cleared so the next row's phone_waits starts without this row's session.
        loop->host().sessions.clear();
    }
}

TEST_F(PairingTest, RevokeThatCannotRemoveStillClosesTheSessions) {
    // A phone folder that is a file: devices.json can be neither read nor written.
    start(dir.write("blocked", "not a folder"));
    phone_waits(kOther);
    command({PhoneCommand::Revoke{kOther}});
    std::vector<std::uint16_t> closes;
    phone_got(&closes);
    EXPECT_EQ(closes, std::vector<std::uint16_t>{4403});
    EXPECT_TRUE(message().has_value());
    // The session is dropped even though devices.json could not be changed.
    EXPECT_FALSE(loop->host().sessions.contains(kOther));
}

}  // namespace
