// The phone host's handling of relay messages, sessions, the request stream
// and pending replies, without a network: an in-memory relay sink, a fake
// device registry, a fake delivery road and a set clock. Active sessions are
// set up with a known pair of transport keys; the handshake itself runs
// against a Python phone on python3-dissononce (tests/data/mobile/noise_phone.py).
#include "mobile/phone_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/json/reader.h"
#include "mobile/agent_nodes.h"
#include "mobile/binding.h"
#include "mobile/byte_order.h"
#include "mobile/device_store.h"
#include "mobile/devices_file.h"
#include "mobile/key_text.h"
#include "mobile/pending_replies.h"
#include "mobile/phone_sessions.h"
#include "mobile/relay_envelope.h"
#include "mobile/request_stream.h"
#include "platform/child_starter.h"

namespace {

namespace fs = std::filesystem;
using mobile::frames::Bytes;
using mobile::host::Clock;
using pv::json::Sorted;

// Tests the phone host without a network. handle_relay_message takes relay envelopes, and
// everything the host writes lands in the Sink, where take() and received() decode it again.
// PhoneHostTest wires host.deps to the sink and to a Road that records delivery jobs and hands
// back one outcome channel per job. It also supplies settable steady and wall clocks, a log list,
// a registry map, and a temporary devices directory holding two paired phones. Most sessions are
// inserted directly as active with known transport keys, so a TestPhone can encrypt what it sends.
// Pending deliveries finish only when a test calls finish_pending.
constexpr const char* kHostId = "5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
constexpr const char* kCanvas = "6a0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
constexpr const char* kPhoneA = "c0ffee00-1234-4abc-9def-0123456789ab";
constexpr const char* kPhoneB = "c0ffee00-1234-4abc-9def-0123456789ac";
// Wall clock in milliseconds and the host's starting event cursor; sent_at in replies is compared
// against `wall`, which starts here.
constexpr std::uint64_t kWall = 1'767'225'600'000;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

// Keeps each binary write as its own buffer, in order, and always succeeds; FailedWriteIsReported
// swaps in a sink that fails.
struct Sink : mobile::host::RelaySink {
    std::vector<Bytes> out;
    pv::Status write_binary(std::span<const std::uint8_t> m) override {
        out.emplace_back(m.begin(), m.end());
        return pv::ok();
    }
};

// post() records the job and makes a fresh OutcomeChannel. A test finishes job i by sending an
// outcome on channels[i] or closing it; both vectors grow together, so indices match.
struct Road : mobile::host::DeliveryRoad {
    std::vector<mobile::host::PhoneDeliveryJob> jobs;
    std::vector<std::shared_ptr<mobile::host::OutcomeChannel>> channels;
    std::shared_ptr<mobile::host::OutcomeChannel> post(mobile::host::PhoneDeliveryJob job) override {
        jobs.push_back(std::move(job));
        channels.push_back(std::make_shared<mobile::host::OutcomeChannel>());
        return channels.back();
    }
};

// What the relay was sent, read back.
struct Sent {
    std::uint8_t type = 0;  // 4 for an acknowledgement
    std::string bind;
    std::uint64_t session = 0;
    // For an acknowledgement, the bytes after the session number; EveryEnvelopeIsAcknowledgedFirst
    // reads their first four as a big-endian size.
    Bytes payload;
};

// An acknowledgement is kAckBytes long and starts with kAck. Byte 0 is the type and bytes 1 to 8
// the big-endian session; the rest is the payload, and there is no bind. Every other message must
// parse as an envelope, or the test fails here.
Sent read_sent(const Bytes& m) {
    if (m.size() == mobile::frames::kAckBytes && m[0] == mobile::frames::kAck) {
        return {m[0], "", mobile::get_be64(m.data() + 1), Bytes(m.begin() + 9, m.end())};
    }
    auto env = mobile::frames::read_envelope(m);
    EXPECT_TRUE(env.ok());
    return {env->type, env->bind, env->session, env->payload};
}

// One phone whose transport keys the test knows.
struct TestPhone {
    std::string bind;
    // Must equal the session number of the host's session; data with an older number is ignored
    // (see EveryEnvelopeIsAcknowledgedFirst).
    std::uint64_t session = 1;
    // The phone's side of the session keys, used by encrypt and decrypt. One TestPhone must
    // therefore carry every message of its session, in order.
    mobile::noise::TransportState transport;
    // Holds partial frames between calls of received(), so a message split over several envelopes
    // comes out whole, once.
    mobile::frames::Reassembler reassembler;
};

// A key with every byte set to b. Two values give the two transport directions, and 9 is a static
// key no phone holds.
mobile::noise::Key key_of(std::uint8_t b) {
    mobile::noise::Key k;
    k.fill(b);
    return k;
}

// A phone that runs the Noise handshake as initiator (noise_phone.py), spoken
// to in length-prefixed records over a pipe.
class PythonPhone {
public:
    // The prologue reaches the script as lowercase hex on its command line, two digits per byte,
    // high nibble first. If the child cannot start, the test is marked failed and running() stays
    // false.
    explicit PythonPhone(std::span<const std::uint8_t> prologue) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (auto c : prologue) {
            hex += kHex[c >> 4];
            hex += kHex[c & 15];
        }
        platform::ChildOptions o;
        o.program = "/usr/bin/python3";  // the system's, which has python3-dissononce
        o.lookup = platform::ChildLookup::as_given;
        o.args = {std::string(PV_TEST_DATA_DIR) + "/mobile/noise_phone.py", hex};
        o.streams = platform::ChildStreams::duplex;
        auto started = platform::start_child(o);
        if (!started.ok()) {
            ADD_FAILURE() << "cannot start the phone: " << started.error().full_text();
            return;
        }
        child_ = std::move(started).value();
    }

    // The loop reaps the child, giving it up to 20 seconds before SIGKILL, so a hung script leaves
    // no process behind.
    ~PythonPhone() {
        child_.in.reset();  // the end of its input ends the phone
        if (child_.pid <= 0) return;
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        int status = 0;
        while (::waitpid(child_.pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(child_.pid, SIGKILL);
                ::waitpid(child_.pid, &status, 0);
                break;
            }
            pollfd p{child_.pidfd.get(), POLLIN, 0};
            ::poll(&p, child_.pidfd.valid() ? 1 : 0, 50);
        }
    }

    bool running() const { return child_.pid > 0; }

    // Frames a record as a 4-byte big-endian length followed by the data, the format receive()
    // reads back.
    void send(std::span<const std::uint8_t> data) {
        std::uint8_t head[4];
        mobile::put_be32(head, static_cast<std::uint32_t>(data.size()));
        write_all(head);
        write_all(data);
    }

    // Reads one length-prefixed record, returning nullopt if the child closes its output or 20
    // seconds pass for either part.
    std::optional<Bytes> receive() {
        Bytes head(4);
        if (!read_exact(head)) return std::nullopt;
        Bytes data(mobile::get_be32(head.data()));
        if (!read_exact(data)) return std::nullopt;
        return data;
    }

private:
    static constexpr auto kDeadline = std::chrono::seconds(20);

    // Loops over partial writes and retries on EINTR. A failed ASSERT only returns from this
    // helper, leaving the test marked failed.
    void write_all(std::span<const std::uint8_t> data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(child_.in.get(), data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0) << "the phone stopped reading";
            done += static_cast<std::size_t>(n);
        }
    }

    // Each call gets its own 20-second budget. A poll timeout loops back to recompute the time
    // left; end of file or a read error returns false.
    bool read_exact(Bytes& out) {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        std::size_t got = 0;
        while (got < out.size()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{child_.out.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            ssize_t n = ::read(child_.out.get(), out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    platform::StartedChild child_;
};

struct PhoneHostTest : ::testing::Test {
    Sink sink;
    Road road;
    // The steady clock starts at an arbitrary 1000 hours; tests advance it by hand to cross idle
    // and delivery deadlines.
    Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
    std::uint64_t wall = kWall;
    std::vector<std::string> logs;
    // Answers the host's registry lookups by bind. A bind missing from the map gets an empty
    // optional, not an error, and such a connect is closed with 4401.
    std::map<std::string, std::optional<mobile::api::RegistryEntry>> registry;
    fs::path dir;
    // The credential text new_device issued for each paired bind; authed() sends it back to
    // authenticate.
    std::map<std::string, std::string> credentials;
    mobile::host::PhoneHost host;
    TestPhone* cur = nullptr;  // the phone of the case under test

    // The directory name carries the process id, so separate test processes don't share device
    // files. It is wiped first in case an earlier run left it behind.
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("phone-host-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* bind : {kPhoneA, kPhoneB}) {
            auto cred = mobile::host::new_device(dir, bind, "Phone", "ios");
            ASSERT_TRUE(cred.ok()) << cred.error().full_text();
            credentials[bind] = *cred;
        }
        // A fresh static keypair for each test. Sessions made by active() skip the handshake, but
        // a connect still needs the secret text to decode (see
        // SecretThatDoesNotDecodeMakesNoSession).
        auto kp = mobile::noise::generate_keypair();
        ASSERT_TRUE(kp.ok());
        host.identity.host_id = kHostId;
        host.identity.canvas_id = kCanvas;
        host.identity.static_secret = mobile::host::key_text(kp->secret);
        host.instance_id = "0b9a1c5e-7d3f-4a2b-9c8d-112233445566";
        host.process_start = "2026-12-13T22:00:00.000Z";
        // SubscribeSendsResetThenLifecycle expects the oldest offered cursor to be this cursor
        // plus one.
        host.cursor = kWall;
        host.deps.sink = &sink;
        host.deps.road = &road;
        host.deps.now = [this] { return now; };
        host.deps.wall_ms = [this] { return wall; };
        host.deps.log = [this](std::string_view l) { logs.emplace_back(l); };
        host.deps.phone_dir = dir;
        host.deps.registry =
            [this](
                std::string_view bind) -> mobile::api::CallResult<std::optional<mobile::api::RegistryEntry>> {
            auto it = registry.find(std::string(bind));
            if (it == registry.end()) return std::optional<mobile::api::RegistryEntry>();
            return it->second;
        };
        // Every agent list is just claude-1, waiting and able to take a reply, so each valid
        // userSend here reaches the Road.
        host.deps.agents = [] {
            model::Agent a;
            a.id = a.handle = "claude-1";
            a.state = model::AgentState::Waiting;
            a.can_reply = true;
            return std::vector<model::Agent>{a};
        };
    }
    void TearDown() override { fs::remove_all(dir); }

    // Wraps a payload as a relay envelope of the given type, bind and session, and feeds it to the
    // host as the relay would.
    void relay(std::uint8_t type, std::string_view bind, std::uint64_t session,
               std::span<const std::uint8_t> p = {}) {
        auto env = mobile::frames::write_envelope(type, bind, session, p);
        ASSERT_TRUE(env.ok());
        mobile::host::handle_relay_message(host, *env);
    }

    // An active session for `bind` whose phone side the test holds.
    TestPhone active(const char* bind, std::uint64_t session = 1) {
        // Host and phone get the same two keys in opposite order, so each side decrypts what the
        // other encrypts. The old entry is erased first because map::emplace keeps an existing
        // value.
        mobile::host::PhoneSession s;
        s.bind = bind;
        s.session = session;
        s.stage = mobile::host::Stage::active;
        s.noise = mobile::noise::TransportState::from_keys(key_of(1), key_of(2));
        s.last_activity = now;
        host.sessions.erase(std::string(bind));
        host.sessions.emplace(bind, std::move(s));
        return {bind, session, mobile::noise::TransportState::from_keys(key_of(2), key_of(1)), {}};
    }

    // Splits the body into frames of the given kind and message id, encrypts each with the phone's
    // transport state and relays each as a data envelope; a large body arrives as several
    // envelopes.
    void phone_send(TestPhone& p, std::uint8_t kind, std::uint32_t id, std::string_view body) {
        for (const auto& frame : mobile::frames::chunk_message(kind, id, bytes_of(body))) {
            auto sealed = mobile::noise::encrypt(p.transport, frame);
            ASSERT_TRUE(sealed.ok());
            relay(mobile::frames::kData, p.bind, p.session, *sealed);
        }
    }

    // Sends the bind's stored credential with message id 1 and checks that the session now holds
    // it. Without this step, a ping already ends the session (see CredentialLengthsAndKinds).
    TestPhone authed(const char* bind, std::uint64_t session = 1) {
        TestPhone p = active(bind, session);
        phone_send(p, mobile::frames::kCredential, 1, credentials[bind]);
        EXPECT_TRUE(host.sessions.at(bind).credential.has_value());
        return p;
    }

    // Everything sent since the last call, acknowledgements dropped.
    std::vector<Sent> take(bool keep_acks = false) {
        // Drains the sink, so each call sees only what was written since the previous one.
        // received() and closed_with() also drain it, so a test calls one of them once per step.
        std::vector<Sent> out;
        for (const auto& m : sink.out) {
            Sent s = read_sent(m);
            if (keep_acks || s.type != mobile::frames::kAck) out.push_back(std::move(s));
        }
        sink.out.clear();
        return out;
    }

    // The whole messages sent to phone `p` since the last take.
    std::vector<mobile::frames::Message> received(TestPhone& p) {
        // Skips envelopes of other types or binds, then decrypts and reassembles, so a message
        // split over several envelopes yields one entry.
        std::vector<mobile::frames::Message> out;
        for (auto& s : take()) {
            if (s.type != mobile::frames::kData || s.bind != p.bind) continue;
            auto plain = mobile::noise::decrypt(p.transport, s.payload);
            EXPECT_TRUE(plain.ok());
            auto whole = p.reassembler.push(*plain);
            EXPECT_TRUE(whole.ok());
            if (*whole) out.push_back(std::move(**whole));
        }
        return out;
    }

    // A close payload is a two-byte big-endian code. These tests see 4401 for refusals and
    // failures and 4400 for an idle close.
    bool closed_with(std::string_view bind, std::uint16_t code) {
        for (auto& s : take()) {
            if (s.type == mobile::frames::kClose && s.bind == bind && s.payload.size() == 2 &&
                mobile::get_be16(s.payload.data()) == code)
                return true;
        }
        return false;
    }
};

struct Reply {
    std::uint16_t status = 0;
    std::uint64_t sent_at = 0;
    Sorted body;
    std::uint32_t id = 0;
};

// A reply begins with a 2-byte big-endian status and an 8-byte big-endian wall time, then the JSON
// body, so it is at least 10 bytes. id is the message id the phone used.
Reply reply_of(const mobile::frames::Message& m) {
    EXPECT_EQ(m.kind, mobile::frames::kReply);
    EXPECT_GE(m.bytes.size(), 10u);
    Reply r;
    r.status = mobile::get_be16(m.bytes.data());
    r.sent_at = mobile::get_be64(m.bytes.data() + 2);
    r.body = Sorted::parse(std::string(m.bytes.begin() + 10, m.bytes.end()));
    r.id = m.id;
    return r;
}

// The requestId is the numeric argument. The idempotency key is added only when non-empty, and
// extra is spliced at envelope level before the closing brace, which is where deadlineAt goes.
std::string user_send(int request_id, std::string_view message, std::string_view key = "",
                      std::string_view extra = "") {
    std::string r = R"({"apiVersion":2,"requestId":)" + std::to_string(request_id) +
                    R"(,"method":"bus.mutate","payload":{"operation":"userSend","args":[")" + kCanvas +
                    R"(",{"id":")" + mobile::api::node_uuid("claude-1") + R"(","kind":"terminal"},)" +
                    Sorted(std::string(message)).dump() + "]}";
    if (!key.empty()) r += R"(,"idempotencyKey":")" + std::string(key) + "\"";
    r += extra;
    return r + "}";
}

// --- envelopes and sessions ---

TEST_F(PhoneHostTest, EveryEnvelopeIsAcknowledgedFirst) {
    // Each case feeds a raw envelope with payload {1,2,3}. Whatever follows, the first write must
    // be an acknowledgement echoing the session number and carrying the envelope's byte size. Only
    // the connect of an unregistered bind writes more: its close. Data or a disconnect with
    // session 4 leaves A's session 5 in place.
    TestPhone a = active(kPhoneA, 5);
    struct Case {
        std::string name;
        std::uint8_t type;
        std::string bind;
        std::uint64_t session;
        std::size_t after_ack;  // messages sent after the acknowledgement
    };
    const Case cases[] = {
        {"unknown type", 9, kPhoneA, 5, 0},
        {"data for an unknown bind", mobile::frames::kData, kPhoneB, 5, 0},
        {"data with an older session number", mobile::frames::kData, kPhoneA, 4, 0},
        {"disconnect of another session number", mobile::frames::kDisconnected, kPhoneA, 4, 0},
        {"connect of a bind the registry does not know", mobile::frames::kConnected, kPhoneB, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload = {1, 2, 3};
        auto env = mobile::frames::write_envelope(c.type, c.bind, c.session, payload);
        ASSERT_TRUE(env.ok());
        mobile::host::handle_relay_message(host, *env);
        // keep_acks is true because the acknowledgement itself is what is checked.
        auto sent = take(true);
        ASSERT_EQ(sent.size(), 1 + c.after_ack);
        EXPECT_EQ(sent[0].type, mobile::frames::kAck);
        EXPECT_EQ(sent[0].session, c.session);
        EXPECT_EQ(mobile::get_be32(sent[0].payload.data()), env->size());
        EXPECT_TRUE(host.sessions.contains(kPhoneA));
    }
    EXPECT_FALSE(host.sessions.contains(kPhoneB));
    EXPECT_EQ(host.sessions.at(kPhoneA).session, 5u);
}

TEST_F(PhoneHostTest, UnknownBindGetsOneCloseAndNoSession) {
    // The close goes to the envelope's bind and session number with code 4401, and no session
    // entry is created.
    relay(mobile::frames::kConnected, kPhoneB, 8);
    auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, mobile::frames::kClose);
    EXPECT_EQ(sent[0].bind, kPhoneB);
    EXPECT_EQ(sent[0].session, 8u);
    EXPECT_EQ(mobile::get_be16(sent[0].payload.data()), 4401);
    EXPECT_TRUE(host.sessions.empty());
}

TEST_F(PhoneHostTest, ShortEnvelopeIsLoggedAndLeavesSessionsAlone) {
    active(kPhoneA);
    // 24 bytes are too short for an envelope. Nothing is written, not even an acknowledgement; one
    // line is logged and the existing session stays.
    Bytes short_one(24, 3);
    mobile::host::handle_relay_message(host, short_one);
    EXPECT_TRUE(take(true).empty());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "pyrvane phone: relay frame too short");
    EXPECT_TRUE(host.sessions.contains(kPhoneA));
}

TEST_F(PhoneHostTest, SecondConnectReplacesTheSessionSilently) {
    // Two connects of a registered bind: the second replaces the handshake session with the newer
    // session number and writes no close for the first. take() drops the acknowledgements.
    mobile::api::RegistryEntry e;
    e.bind = kPhoneA;
    e.static_key = key_of(9);
    registry[kPhoneA] = e;
    relay(mobile::frames::kConnected, kPhoneA, 1);
    relay(mobile::frames::kConnected, kPhoneA, 2);
    EXPECT_TRUE(take().empty());
    ASSERT_TRUE(host.sessions.contains(kPhoneA));
    EXPECT_EQ(host.sessions.at(kPhoneA).session, 2u);
    EXPECT_EQ(host.sessions.at(kPhoneA).stage, mobile::host::Stage::handshake);
}

TEST_F(PhoneHostTest, IdleHandshakeIsNamedAfterSixtySeconds) {
    mobile::api::RegistryEntry e;
    e.bind = kPhoneA;
    e.static_key = key_of(9);
    registry[kPhoneA] = e;
    relay(mobile::frames::kConnected, kPhoneA, 3);
    // 59 seconds after the connect, the handshake is not yet idle; at 60 seconds it is named.
    // idle_sessions only reports sessions, and closing is a separate call.
    now += std::chrono::seconds(59);
    EXPECT_TRUE(mobile::host::idle_sessions(host).empty());
    now += std::chrono::seconds(1);
    auto idle = mobile::host::idle_sessions(host);
    ASSERT_EQ(idle, std::vector<std::string>{kPhoneA});
    take();
    // Closing with kCloseIdle removes the session and sends code 4400 to that bind.
    mobile::host::close_session(host, kPhoneA, mobile::host::kCloseIdle);
    EXPECT_FALSE(host.sessions.contains(kPhoneA));
    EXPECT_TRUE(closed_with(kPhoneA, 4400));
}

TEST_F(PhoneHostTest, LargeMessageGoesOutAsTwoEnvelopes) {
    TestPhone a = active(kPhoneA, 6);
    // 100000 bytes go out as two data envelopes, both carrying the session number 6.
    Bytes body(100'000, 7);
    mobile::host::send_message(host, kPhoneA, mobile::frames::kEvent, body, 0);
    auto sent = take();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& s : sent) {
        EXPECT_EQ(s.type, mobile::frames::kData);
        EXPECT_EQ(s.session, 6u);
    }
    // take() emptied the sink, so the pieces are wrapped again and put back; received() then
    // decrypts and reassembles them into one message equal to the body.
    for (auto& s : sent) sink.out.push_back(*mobile::frames::write_envelope(3, s.bind, s.session, s.payload));
    auto got = received(a);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, body);
}

TEST_F(PhoneHostTest, MessageWithoutConnectionOrSessionIsDropped) {
    active(kPhoneA);
    // With no sink, send_message drops the message. A bind without a session is dropped as well,
    // so the sink stays empty.
    host.deps.sink = nullptr;
    mobile::host::send_message(host, kPhoneA, mobile::frames::kPong, {}, 1);
    host.deps.sink = &sink;
    mobile::host::send_message(host, kPhoneB, mobile::frames::kPong, {}, 1);
    EXPECT_TRUE(sink.out.empty());
}

// --- the handshake ---

TEST_F(PhoneHostTest, HandshakeWithAPhone) {
    // Each case runs a real handshake against the Python script. The script first reports its
    // static key and first message, the host answers with one data envelope, and the script
    // returns a status, its third message, a hash and a pairing code. The registry entry decides
    // the outcome. The right key gives an active session. A wrong key, or a pairing intent with
    // nothing waiting, closes with 4401 and one log line. A waiting pairing moves to the pairing
    // stage.
    enum class Want { active, pairing, closed };
    struct Case {
        std::string name;
        bool right_key;
        bool from_intent;
        bool pairing_waits;
        Want want;
        std::string log;
    };
    const Case cases[] = {
        {"registered phone", true, false, false, Want::active, ""},
        {"wrong static key", false, false, false, Want::closed,
         "the phone's key doesn't match Vesmark's records"},
        {"pair intent without a pairing", true, true, false, Want::closed,
         "no pairing is waiting for this phone"},
        {"pair intent of the running pairing", true, true, true, Want::pairing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        take();
        constexpr std::uint64_t kSession = 7;
        // The prologue is built from host id, phone bind and session number; the script gets the
        // same three values the relay envelopes below use.
        auto prologue = mobile::host::binding_input(kHostId, kPhoneA, kSession);
        ASSERT_TRUE(prologue.ok());
        PythonPhone phone(*prologue);
        ASSERT_TRUE(phone.running());
        auto phone_static = phone.receive();
        auto message1 = phone.receive();
        ASSERT_TRUE(phone_static && message1);

        mobile::api::RegistryEntry e;
        e.bind = kPhoneA;
        if (c.right_key) {
            // The registry gets the key the script just reported, so the host matches this phone's
            // static key.
            std::copy(phone_static->begin(), phone_static->end(), e.static_key.begin());
        } else {
            e.static_key = key_of(9);
        }
        e.from_intent = c.from_intent;
        if (c.from_intent) e.intent_id = "intent-1";
        registry[kPhoneA] = e;
        std::string offered_code;
        // The return value tells the host whether a pairing waits for this phone; the code handed
        // over is compared with the script's code in the pairing case.
        host.deps.offer_pairing = [&](std::string_view, const mobile::api::RegistryEntry& entry,
                                      std::string_view code) {
            EXPECT_EQ(entry.intent_id, std::optional<std::string>("intent-1"));
            offered_code = code;
            return c.pairing_waits;
        };

        relay(mobile::frames::kConnected, kPhoneA, kSession);
        relay(mobile::frames::kData, kPhoneA, kSession, *message1);
        auto sent = take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, mobile::frames::kData);
        phone.send(sent[0].payload);
        auto status = phone.receive();
        ASSERT_TRUE(status);
        // The script's status record must read K before it sends its third message; otherwise the
        // case stops here.
        ASSERT_EQ(text_of(*status), "K");
        auto message3 = phone.receive();
        auto hash = phone.receive();
        auto code = phone.receive();
        ASSERT_TRUE(message3 && hash && code);
        relay(mobile::frames::kData, kPhoneA, kSession, *message3);

        switch (c.want) {
            case Want::active:
                ASSERT_TRUE(host.sessions.contains(kPhoneA));
                EXPECT_EQ(host.sessions.at(kPhoneA).stage, mobile::host::Stage::active);
                // Active right after the handshake but without a credential: authentication is a
                // separate frame.
                EXPECT_FALSE(host.sessions.at(kPhoneA).credential);
                EXPECT_TRUE(take().empty());
                break;
            case Want::pairing:
                ASSERT_TRUE(host.sessions.contains(kPhoneA));
                EXPECT_EQ(host.sessions.at(kPhoneA).stage, mobile::host::Stage::pairing);
                EXPECT_EQ(offered_code, text_of(*code));
                break;
            case Want::closed:
                EXPECT_FALSE(host.sessions.contains(kPhoneA));
                EXPECT_TRUE(closed_with(kPhoneA, 4401));
                ASSERT_EQ(logs.size(), 1u);
                EXPECT_EQ(logs[0], std::string("pyrvane phone session ") + kPhoneA + ": " + c.log);
                break;
        }
        // Sessions are cleared so the next case connects fresh; the registry entry is overwritten
        // in each case.
        host.sessions.clear();
    }
}

// In the pairing stage, a wait frame gets no reply and a ping gets a pong with the same id.
// Finalize calls finalize_pairing with the bind without ending the session. A request then ends it
// with 4401 and a log line.
TEST_F(PhoneHostTest, PairingPhoneFrames) {
    TestPhone a = active(kPhoneA);
    host.sessions.at(kPhoneA).stage = mobile::host::Stage::pairing;
    std::vector<std::string> finalized;
    host.deps.finalize_pairing = [&](std::string_view bind) { finalized.emplace_back(bind); };
    phone_send(a, mobile::frames::kPairingWait, 1, "");
    phone_send(a, mobile::frames::kPing, 2, "");
    phone_send(a, mobile::frames::kPairingFinalize, 3, "{}");
    auto got = received(a);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, mobile::frames::kPong);
    EXPECT_EQ(got[0].id, 2u);
    EXPECT_EQ(finalized, std::vector<std::string>{kPhoneA});
    EXPECT_TRUE(host.sessions.contains(kPhoneA));
    phone_send(a, mobile::frames::kRequest, 4, "{}");
    EXPECT_FALSE(host.sessions.contains(kPhoneA));
    EXPECT_TRUE(closed_with(kPhoneA, 4401));
    EXPECT_EQ(logs.back(),
              std::string("pyrvane phone session ") + kPhoneA + ": unexpected frame during pairing");
}

TEST_F(PhoneHostTest, SecretThatDoesNotDecodeMakesNoSession) {
    mobile::api::RegistryEntry e;
    e.bind = kPhoneA;
    e.static_key = key_of(9);
    registry[kPhoneA] = e;
    // An undecodable static secret stops the connect before any session exists. The log line has
    // the plain prefix without a session bind.
    host.identity.static_secret = "not a key";
    relay(mobile::frames::kConnected, kPhoneA, 1);
    EXPECT_TRUE(host.sessions.empty());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("pyrvane phone: ", 0), 0u);
}

TEST_F(PhoneHostTest, FailedWriteIsReported) {
    struct FailingSink : mobile::host::RelaySink {
        pv::Status write_binary(std::span<const std::uint8_t>) override { return pv::Error("broken pipe"); }
    } failing;
    std::vector<std::string> lost;
    host.deps.sink = &failing;
    host.deps.lost_connection = [&](const pv::Error& e) { lost.push_back(e.full_text()); };
    // Type 9 is unknown, so the only write is the acknowledgement; its failure reaches
    // lost_connection with the error's text.
    relay(9, kPhoneA, 1);
    EXPECT_EQ(lost, std::vector<std::string>{"broken pipe"});
}

// --- bad input ---

TEST_F(PhoneHostTest, BadFramesEndOnlyThatSession) {
    // Each case authenticates A, sets up B, then breaks only A with garbage ciphertext, a
    // decrypted frame that won't reassemble, or a request that is not JSON. A must close with 4401
    // and log one line prefixed with its bind, while B's session stays.
    struct Case {
        std::string name;
        std::function<void(PhoneHostTest&, TestPhone&)> send;
        std::string log;
    };
    const Case cases[] = {
        {"not a transport message",
         [](PhoneHostTest& f, TestPhone& p) {
             Bytes junk(40, 1);
             f.relay(mobile::frames::kData, p.bind, p.session, junk);
         },
         "decrypt failed: authentication failed"},
        {"a frame that does not reassemble",
         [](PhoneHostTest& f, TestPhone& p) {
             // Ten zero bytes encrypt and decrypt fine but do not form a valid frame header.
             Bytes frame(10, 0);
             auto sealed = mobile::noise::encrypt(p.transport, frame);
             f.relay(mobile::frames::kData, p.bind, p.session, *sealed);
         },
         "invalid frame header"},
        {"a request that is not JSON",
         [](PhoneHostTest& f, TestPhone& p) { f.phone_send(p, mobile::frames::kRequest, 4, "{nope"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        TestPhone a = authed(kPhoneA);
        active(kPhoneB);
        take();
        c.send(*this, a);
        EXPECT_FALSE(host.sessions.contains(kPhoneA));
        EXPECT_TRUE(host.sessions.contains(kPhoneB));
        ASSERT_EQ(logs.size(), 1u);
        const std::string prefix = std::string("pyrvane phone session ") + kPhoneA + ": ";
        EXPECT_EQ(logs[0].rfind(prefix, 0), 0u) << logs[0];
        if (!c.log.empty()) {
            EXPECT_NE(logs[0].find(c.log), std::string::npos) << logs[0];
        }
        EXPECT_TRUE(closed_with(kPhoneA, 4401));
    }
}

// --- authentication, pings and events ---

TEST_F(PhoneHostTest, CredentialLengthsAndKinds) {
    struct Case {
        std::string name;
        std::uint8_t kind;
        std::string payload;
        bool ends;
    };
    // 31 and 1025 bytes fail whatever their content. 32 and 1024 fail here only because they are
    // wrong: the next test accepts those lengths with a matching hash, so accepted credentials run
    // from 32 to 1024 bytes.
    const Case cases[] = {
        {"31 bytes", 1, std::string(31, 'a'), true},
        {"1,025 bytes", 1, std::string(1025, 'a'), true},
        {"32 bytes of a wrong credential", 1, std::string(32, 'a'), true},
        {"1,024 bytes of a wrong credential", 1, std::string(1024, 'a'), true},
        {"not UTF-8", 1, std::string(40, '\xff'), true},
        {"a ping before authenticating", 11, "", true},
        {"the right credential", 1, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        TestPhone a = active(kPhoneA);
        // An empty payload with kind 1 stands for the bind's real credential.
        phone_send(a, c.kind, 3, c.payload.empty() && c.kind == 1 ? credentials[kPhoneA] : c.payload);
        EXPECT_EQ(host.sessions.contains(kPhoneA), !c.ends);
        if (c.ends) {
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_EQ(logs[0], std::string("pyrvane phone session ") + kPhoneA + ": authentication failed");
        } else {
            EXPECT_TRUE(received(a).empty()) << "nothing is sent back for a credential";
        }
        take();
    }
}

TEST_F(PhoneHostTest, CredentialsOfTheBoundaryLengthsAreChecked) {
    // Rewrites A's stored credential hash so a credential of exactly this size is the right one,
    // then checks it is accepted and kept on the session.
    for (std::size_t size : {std::size_t{32}, std::size_t{1024}}) {
        SCOPED_TRACE(size);
        const std::string credential(size, 'c');
        auto devices = mobile::host::load_devices(dir);
        ASSERT_FALSE(devices.empty());
        for (auto& d : devices) {
            if (d.bind == kPhoneA) d.credential_hash = mobile::host::credential_hash(credential);
        }
        ASSERT_TRUE(mobile::host::save_devices(dir, devices).ok());
        TestPhone a = active(kPhoneA);
        phone_send(a, mobile::frames::kCredential, 1, credential);
        ASSERT_TRUE(host.sessions.contains(kPhoneA));
        EXPECT_EQ(host.sessions.at(kPhoneA).credential, credential);
    }
}

// A ping gets an empty pong with the same id. A second credential in an authenticated session is
// not allowed and ends it.
TEST_F(PhoneHostTest, SecondCredentialIsRefusedAndPingIsAnswered) {
    TestPhone a = authed(kPhoneA);
    phone_send(a, mobile::frames::kPing, 77, "");
    auto got = received(a);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, mobile::frames::kPong);
    EXPECT_EQ(got[0].id, 77u);
    EXPECT_TRUE(got[0].bytes.empty());
    phone_send(a, mobile::frames::kCredential, 78, credentials[kPhoneA]);
    EXPECT_FALSE(host.sessions.contains(kPhoneA));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0],
              std::string("pyrvane phone session ") + kPhoneA + ": frame not allowed in an active session");
}

TEST_F(PhoneHostTest, SubscribeSendsResetThenLifecycle) {
    // A negative cursor, a cursor given as text, or a payload that is not JSON all count as
    // requested 0. The reply is two events with message id 0, each newline-terminated JSON. The
    // first is a cursor.reset naming the oldest cursor (the host's cursor plus one) and the
    // snapshot topics; the second is core.lifecycle ready.
    for (std::string payload : {R"({"cursor":-5})", R"({"cursor":"7"})", "not json"}) {
        SCOPED_TRACE(payload);
        TestPhone a = authed(kPhoneA);
        take();
        const std::uint64_t before = host.cursor;
        phone_send(a, mobile::frames::kSubscribe, 5, payload);
        auto got = received(a);
        ASSERT_EQ(got.size(), 2u);
        std::vector<Sorted> events;
        for (const auto& m : got) {
            EXPECT_EQ(m.kind, mobile::frames::kEvent);
            EXPECT_EQ(m.id, 0u);
            ASSERT_EQ(m.bytes.back(), '\n');
            events.push_back(Sorted::parse(std::string(m.bytes.begin(), m.bytes.end() - 1)));
        }
        EXPECT_EQ(events[0]["topic"], "cursor.reset");
        EXPECT_EQ(events[0]["payload"]["requested"], 0);
        EXPECT_EQ(events[0]["payload"]["oldest"], before + 1);
        EXPECT_EQ(events[0]["payload"]["snapshotTopics"],
                  Sorted({"bus.changed", "terminal.state", "ui.requests", "facts.changed"}));
        EXPECT_EQ(events[1]["topic"], "core.lifecycle");
        EXPECT_EQ(events[1]["payload"], Sorted({{"state", "ready"}}));
        // Same millisecond: the cursors are one apart.
        EXPECT_EQ(events[1]["cursor"].get<std::uint64_t>(), events[0]["cursor"].get<std::uint64_t>() + 1);
        EXPECT_EQ(events[0]["apiVersion"], 2);
        EXPECT_EQ(events[0]["generation"], 1);
        EXPECT_EQ(events[0]["entityId"], "");
        // Subscribing adds A to subscribed_sessions and unsubscribing removes it, so each loop
        // pass starts unsubscribed.
        EXPECT_EQ(mobile::host::subscribed_sessions(host), std::vector<std::string>{kPhoneA});
        phone_send(a, mobile::frames::kUnsubscribe, 6, "");
        EXPECT_TRUE(mobile::host::subscribed_sessions(host).empty());
    }
    TestPhone a = authed(kPhoneA);
    take();
    // A valid cursor is echoed as requested.
    phone_send(a, mobile::frames::kSubscribe, 5, R"({"cursor":12})");
    auto got = received(a);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(
        Sorted::parse(std::string(got[0].bytes.begin(), got[0].bytes.end() - 1))["payload"]["requested"], 12);
}

// --- requests and idempotency ---

TEST_F(PhoneHostTest, ImmediateReplyIsRememberedAndRetriedWithTheNewRequestId) {
    // ui.list replies at once, and with an idempotency key its reply is remembered for this phone.
    // A retry under the key gets the same body, with the new requestId and the current wall time
    // as sent_at. A different payload under the key is refused. Phone B's identical key is
    // separate because entries are stored per bind.
    TestPhone a = authed(kPhoneA);
    TestPhone b = authed(kPhoneB);
    take();
    const std::string list =
        R"({"apiVersion":2,"requestId":1,"method":"ui.list","payload":{},"idempotencyKey":"k"})";
    phone_send(a, mobile::frames::kRequest, 10, list);
    auto first = received(a);
    ASSERT_EQ(first.size(), 1u);
    Reply r1 = reply_of(first[0]);
    EXPECT_EQ(r1.status, 200);
    EXPECT_EQ(r1.sent_at, wall);
    EXPECT_EQ(r1.id, 10u);

    wall += 5;
    phone_send(
        a, mobile::frames::kRequest, 11,
        R"({"apiVersion":2,"requestId":"again","method":"ui.list","payload":{},"idempotencyKey":"k"})");
    auto second = received(a);
    ASSERT_EQ(second.size(), 1u);
    Reply r2 = reply_of(second[0]);
    EXPECT_EQ(r2.sent_at, wall);
    EXPECT_EQ(r2.body["requestId"], "again");
    // Putting requestId 1 back shows the rest of the body matches the first reply.
    r2.body["requestId"] = 1;
    EXPECT_EQ(r2.body, r1.body);

    // A different payload under the same key, after the reply.
    phone_send(a, mobile::frames::kRequest, 12,
               R"({"apiVersion":2,"requestId":3,"method":"ui.list","payload":{"x":1},"idempotencyKey":"k"})");
    auto third = received(a);
    ASSERT_EQ(third.size(), 1u);
    Reply r3 = reply_of(third[0]);
    EXPECT_EQ(r3.status, 400);
    EXPECT_EQ(r3.body["error"]["code"], "INVALID_ARGUMENT");
    EXPECT_EQ(r3.body["error"]["message"], "this idempotency key was already used for a different request");

    // Another phone's same key is its own.
    phone_send(b, mobile::frames::kRequest, 12,
               R"({"apiVersion":2,"requestId":4,"method":"ui.list","payload":{"x":1},"idempotencyKey":"k"})");
    auto other = received(b);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(reply_of(other[0]).body["requestId"], 4);
    EXPECT_EQ(reply_of(other[0]).body.dump().find("idempotency key"), std::string::npos);
    // B's reply is stored under its bind-scoped key, bind|k.
    EXPECT_TRUE(
        mobile::api::check_envelope(host.remembered, std::string(kPhoneB) + "|k", *pv::json::parse("{}")));
}

TEST_F(PhoneHostTest, FingerprintIsTheDigestOfMethodAndPayload) {
    auto req = pv::json::parse(R"({"payload":{"b":1,"a":2},"method":"m"})");
    auto same = pv::json::parse(R"({"method":"m","payload":{"a":2,"b":1},"requestId":9})");
    auto none = pv::json::parse(R"({"method":"m"})");
    ASSERT_TRUE(req.ok() && same.ok() && none.ok());
    // Key order and requestId don't change the fingerprint, which covers method and payload and is
    // 64 characters long.
    EXPECT_EQ(mobile::api::request_fingerprint(*req), mobile::api::request_fingerprint(*same));
    EXPECT_EQ(mobile::api::request_fingerprint(*req).size(), 64u);
    // sha256("\"m\"|null")
    EXPECT_NE(mobile::api::request_fingerprint(*none), mobile::api::request_fingerprint(*req));
}

TEST_F(PhoneHostTest, MemoryKeepsTheNewest256) {
    auto req = pv::json::parse(R"({"method":"m"})");
    ASSERT_TRUE(req.ok());
    // 257 inserts into a memory of 256: the oldest key, k0, is dropped and k1 is kept.
    for (int i = 0; i < 257; ++i)
        mobile::host::remember_reply(host.remembered, "k" + std::to_string(i), *req, 200, {});
    EXPECT_EQ(host.remembered.size(), 256u);
    EXPECT_FALSE(mobile::api::check_envelope(host.remembered, "k0", *req));
    EXPECT_TRUE(mobile::api::check_envelope(host.remembered, "k1", *req));
}

TEST_F(PhoneHostTest, PendingRetriesJoinDifferentPayloadsAreRefused) {
    TestPhone a = authed(kPhoneA);
    take();
    // A userSend goes pending instead of replying. With no deadline, its job gets 20 seconds from
    // now.
    phone_send(a, mobile::frames::kRequest, 20, user_send(1, "hello", "k"));
    EXPECT_TRUE(received(a).empty());
    ASSERT_EQ(road.jobs.size(), 1u);
    EXPECT_EQ(road.jobs[0].agent_id, "claude-1");
    EXPECT_EQ(road.jobs[0].text, "hello");
    EXPECT_EQ(road.jobs[0].deadline, now + std::chrono::seconds(20));

    // Different payload while pending.
    phone_send(a, mobile::frames::kRequest, 21, user_send(2, "other", "k"));
    // While pending, a different message under the same key is refused without a second job.
    auto refused = received(a);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(reply_of(refused[0]).body["error"]["message"],
              "this idempotency key belongs to a different pending request");

    // Identical retry of the same message: ignored; new ones join, up to 8.
    phone_send(a, mobile::frames::kRequest, 20, user_send(1, "hello", "k"));
    // Message 20 sent again is ignored because it already waits. Ids 22 to 28 differ only in
    // requestId, which the fingerprint ignores, so they join. That makes 1 + 7 = 8 waiters on one
    // job; message 21 was refused and does not wait.
    for (std::uint32_t id = 22; id < 29; ++id)
        phone_send(a, mobile::frames::kRequest, id, user_send(id, "hello", "k"));
    ASSERT_EQ(host.pending.size(), 1u);
    EXPECT_EQ(host.pending[0].waiters.size(), 8u);
    EXPECT_EQ(road.jobs.size(), 1u);

    // Every waiter gets the outcome with its own requestId.
    road.channels[0]->send(mobile::outcome::Delivered{});
    // finish_pending reads the outcome on channel 0 and replies to every waiter. Message 20
    // carries requestId 1, and the others carry their own ids.
    mobile::host::finish_pending(host);
    auto got = received(a);
    ASSERT_EQ(got.size(), 8u);
    for (const auto& m : got) {
        Reply r = reply_of(m);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body["requestId"], m.id == 20 ? 1 : static_cast<int>(m.id));
        EXPECT_EQ(r.body["result"], Sorted({{"accepted", true}, {"delivery", "delivered"}}));
    }
    EXPECT_TRUE(host.pending.empty());
}

TEST_F(PhoneHostTest, NinthWaiterAndReusedMessageIdEndTheSession) {
    {
        TestPhone a = authed(kPhoneA);
        // Ids 30 to 37 make eight waiters on one keyed request. The ninth, id 38, ends the session
        // with a log line.
        for (std::uint32_t id = 30; id < 38; ++id)
            phone_send(a, mobile::frames::kRequest, id, user_send(1, "hi", "k"));
        EXPECT_TRUE(host.sessions.contains(kPhoneA));
        phone_send(a, mobile::frames::kRequest, 38, user_send(1, "hi", "k"));
        EXPECT_FALSE(host.sessions.contains(kPhoneA));
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back(), std::string("pyrvane phone session ") + kPhoneA +
                                   ": too many retries for one pending reply");
    }
    {
        TestPhone b = authed(kPhoneB);
        // Without a key the two requests don't join; reusing message id 40 while the first is in
        // flight ends the session.
        phone_send(b, mobile::frames::kRequest, 40, user_send(1, "hi"));
        phone_send(b, mobile::frames::kRequest, 40, user_send(2, "hi again"));
        EXPECT_FALSE(host.sessions.contains(kPhoneB));
        EXPECT_EQ(logs.back(),
                  std::string("pyrvane phone session ") + kPhoneB + ": request id already in flight");
    }
}

TEST_F(PhoneHostTest, SeventeenthDeliveryIsBusyAndItsRetryRemembered) {
    TestPhone a = authed(kPhoneA);
    take();
    // Sixteen keyless sends fill the pending limit. The seventeenth gets BUSY and posts no job.
    for (std::uint32_t id = 1; id <= 16; ++id)
        phone_send(a, mobile::frames::kRequest, 100 + id, user_send(id, "x"));
    EXPECT_EQ(host.pending.size(), 16u);
    EXPECT_TRUE(received(a).empty());
    phone_send(a, mobile::frames::kRequest, 200, user_send(17, "x", "busy"));
    auto busy = received(a);
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(reply_of(busy[0]).body["error"]["code"], "BUSY");
    EXPECT_EQ(reply_of(busy[0]).body["error"]["message"], "Too many replies are pending. Nothing was sent.");
    EXPECT_EQ(road.jobs.size(), 16u);
    // The retry under key busy gets the remembered BUSY with its own requestId 18, again without a
    // job.
    phone_send(a, mobile::frames::kRequest, 201, user_send(18, "x", "busy"));
    auto again = received(a);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(reply_of(again[0]).body["error"]["code"], "BUSY");
    EXPECT_EQ(reply_of(again[0]).body["requestId"], 18);
    EXPECT_EQ(road.jobs.size(), 16u);
}

// --- pending replies ---

struct Finish {
    std::string name;
    std::function<void(PhoneHostTest&)> act;  // after the request went pending
    Sorted result;                            // the result object; null: no reply yet after act
};

TEST_F(PhoneHostTest, PendingRepliesFinish) {
    // Each case sends one userSend (message id 50) and then acts. The default typing deadline is
    // 20 s, and the reply wait ends 500 ms later, at 20.5 s. A job still unclaimed at 20.5 s gets
    // the nothing-typed refusal. Once the ticket is claimed, the wait runs 15 s further, to 35.5
    // s, before the not-confirmed result. A cancel counts only before the claim.
    const Sorted not_confirmed = {
        {"accepted", true}, {"delivery", "queued"}, {"reason", "not-confirmed-check-the-terminal"}};
    auto refused = [](const char* reason) { return Sorted({{"accepted", false}, {"reason", reason}}); };
    const Finish cases[] = {
        {"cancel before typing",
         [](PhoneHostTest& f) { f.phone_send(*f.cur, mobile::frames::kCancel, 50, ""); },
         refused("Canceled before Pyrvane typed it.")},
        {"cancel after typing began changes nothing",
         [](PhoneHostTest& f) {
             // Claiming the ticket marks typing as begun, so the later cancel changes nothing, and
             // only the Delivered outcome finishes the request.
             f.road.jobs[0].ticket->claim();
             f.phone_send(*f.cur, mobile::frames::kCancel, 50, "");
             mobile::host::finish_pending(f.host);
             EXPECT_EQ(f.host.pending.size(), 1u);
             f.road.channels[0]->send(mobile::outcome::Delivered{});
         },
         Sorted({{"accepted", true}, {"delivery", "delivered"}})},
        {"typing never finishes",
         [](PhoneHostTest& f) {
             f.road.jobs[0].ticket->claim();
             f.now += std::chrono::milliseconds(20'500);
             mobile::host::finish_pending(f.host);
             EXPECT_EQ(f.host.pending.size(), 1u);
             f.now += std::chrono::milliseconds(14'999);
             mobile::host::finish_pending(f.host);
             EXPECT_EQ(f.host.pending.size(), 1u);
             f.now += std::chrono::milliseconds(1);
         },
         not_confirmed},
        {"nothing typed in time",
         [](PhoneHostTest& f) {
             f.now += std::chrono::milliseconds(20'499);
             mobile::host::finish_pending(f.host);
             EXPECT_EQ(f.host.pending.size(), 1u);
             f.now += std::chrono::milliseconds(1);
         },
         refused("Pyrvane couldn't type it in time. Nothing was typed.")},
        {"worker gone before typing", [](PhoneHostTest& f) { f.road.channels[0]->close(); },
         refused("Pyrvane's delivery worker stopped before typing")},
        {"worker failed internally after typing began",
         [](PhoneHostTest& f) {
             f.road.jobs[0].ticket->claim();
             // An internal refusal after the claim is reported as not-confirmed, unlike the plain
             // refusal of the last case.
             f.road.channels[0]->send(mobile::outcome::Refused{"boom", "internal"});
         },
         not_confirmed},
        {"refused by the worker",
         [](PhoneHostTest& f) {
             f.road.channels[0]->send(mobile::outcome::Refused{"no terminal", "send_failed"});
         },
         refused("no terminal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pending entries and Road records are reset in each case, so jobs[0] and channels[0]
        // belong to this case's request.
        host.pending.clear();
        road.jobs.clear();
        road.channels.clear();
        TestPhone a = authed(kPhoneA);
        // cur lets the case lambdas reach this case's phone. It is reset after the loop because
        // the phone it points to goes out of scope.
        cur = &a;
        take();
        phone_send(a, mobile::frames::kRequest, 50, user_send(9, "hello"));
        ASSERT_EQ(host.pending.size(), 1u);
        c.act(*this);
        mobile::host::finish_pending(host);
        auto got = received(a);
        ASSERT_EQ(got.size(), 1u);
        Reply r = reply_of(got[0]);
        EXPECT_EQ(r.id, 50u);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body["requestId"], 9);
        EXPECT_EQ(r.body["result"], c.result);
        EXPECT_TRUE(host.pending.empty());
    }
    cur = nullptr;
}

TEST_F(PhoneHostTest, LostConnectionDropsSessionsSilently) {
    TestPhone a = authed(kPhoneA);
    active(kPhoneB);
    phone_send(a, mobile::frames::kRequest, 80, user_send(1, "hi"));
    ASSERT_EQ(road.jobs.size(), 1u);
    take();
    // drop_sessions clears every session without writing closes and cancels the pending job's
    // ticket.
    mobile::host::drop_sessions(host);
    EXPECT_TRUE(host.sessions.empty());
    EXPECT_TRUE(sink.out.empty());
    EXPECT_TRUE(road.jobs[0].ticket->canceled());
}

TEST_F(PhoneHostTest, DeadlineLimitsTyping) {
    TestPhone a = authed(kPhoneA);
    // deadlineAt of wall + 3000 becomes 3 s on the steady clock for typing, and the reply wait
    // runs 500 ms beyond, to 3.5 s.
    phone_send(a, mobile::frames::kRequest, 60,
               user_send(1, "hi", "", ",\"deadlineAt\":" + std::to_string(wall + 3000)));
    ASSERT_EQ(road.jobs.size(), 1u);
    EXPECT_EQ(road.jobs[0].deadline, now + std::chrono::seconds(3));
    EXPECT_EQ(host.pending[0].wait_deadline, now + std::chrono::milliseconds(3500));
}

TEST_F(PhoneHostTest, DisconnectCancelsAndRetryGetsTheRememberedCancel) {
    TestPhone a = authed(kPhoneA, 1);
    phone_send(a, mobile::frames::kRequest, 70, user_send(1, "hi", "k"));
    ASSERT_EQ(host.pending.size(), 1u);
    // The disconnect cancels the ticket. finish_pending then sends nothing because the phone is
    // gone, yet the canceled result is remembered under the key.
    relay(mobile::frames::kDisconnected, kPhoneA, 1);
    EXPECT_TRUE(road.jobs[0].ticket->canceled());
    mobile::host::finish_pending(host);
    EXPECT_TRUE(take().empty()) << "the phone is gone: nothing is sent";

    TestPhone again = authed(kPhoneA, 2);
    take();
    // A new session of the same bind retrying the key gets the remembered cancel with requestId 5,
    // and no new job is posted.
    phone_send(again, mobile::frames::kRequest, 71, user_send(5, "hi", "k"));
    auto got = received(again);
    ASSERT_EQ(got.size(), 1u);
    Reply r = reply_of(got[0]);
    EXPECT_EQ(r.body["requestId"], 5);
    EXPECT_EQ(r.body["result"],
              Sorted({{"accepted", false}, {"reason", "Canceled before Pyrvane typed it."}}));
    EXPECT_EQ(road.jobs.size(), 1u);
}

}  // namespace
