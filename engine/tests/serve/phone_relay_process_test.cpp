// `pyrvane-engine serve` and its phone host against real peers on 127.0.0.1:
// a fake relay made with the `ws` package (tests/data/mobile/fake_relay.cjs,
// driven line by line), the fake account service, and once over TLS with a
// CA made by openssl for the test. Skipped where node or npm is missing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/base64url.h"
#include "mobile/agent_nodes.h"
#include "mobile/binding.h"
#include "mobile/byte_order.h"
#include "mobile/device_store.h"
#include "mobile/fake_account.h"
#include "mobile/frames.h"
#include "mobile/host_identity.h"
#include "mobile/key_text.h"
#include "mobile/relay_envelope.h"
#include "platform/child_starter.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"
#include "support/env_var.h"
#include "support/live_process.h"
#include "support/mcp_sdk.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing_support::LiveProcess;

// Default wait for every relay line, serve line, pipe read and child reaping in this file; the
// one-off shorter waits below are used only where the test expects nothing to arrive.
constexpr auto kSoon = 15s;  // generous: the suite runs in parallel
// The bind of the phone that SetUp registers as an already paired device; every helper that takes
// a bind defaults to it.
constexpr const char* kPhone = "c0ffee00-1234-4abc-9def-0123456789ab";
// The bind of the phone that is paired from scratch in the pairing test; it differs from kPhone
// only in its last character.
constexpr const char* kNewPhone = "c0ffee00-1234-4abc-9def-0123456789ad";
// The ticket the fake account hands out by default; the relay must then see it in the websocket
// subprotocol after the fixed prefix.
constexpr const char* kTicket = "T-1.ok";

// Lowercase hex, two characters per byte with the high nibble first: 0xAB gives k[0xAB >> 4] = 'a'
// and k[0xAB & 15] = 'b'. It carries bytes into relay commands and into the phone script's
// argument.
std::string hex(std::span<const std::uint8_t> b) {
    static constexpr char k[] = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += k[c >> 4];
        s += k[c & 15];
    }
    return s;
}

// Turns hex back into bytes, two characters at a time in base 16, so "ff00ff" gives {0xff, 0x00,
// 0xff}. Because the loop needs i + 1 < size, a lone trailing character is skipped.
std::vector<std::uint8_t> unhex(const std::string& s) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

// The fake relay process.
class Relay {
public:
    // Runs node on the relay script with the ws module folder, plus any TLS certificate and key
    // paths. It then blocks until the relay's first "listening" line to learn its port. If that
    // line never comes, port_ stays 0.
    Relay(const fs::path& modules, const std::vector<std::string>& tls) {
        std::vector<std::string> argv = {testing_support::program_in_path("node"),
                                         std::string(PV_TEST_DATA_DIR) + "/mobile/fake_relay.cjs",
                                         modules.string()};
        argv.insert(argv.end(), tls.begin(), tls.end());
        proc_ = std::make_unique<LiveProcess>(argv);
        // Goes through next, so any line that arrives before "listening" is kept for later callers
        // instead of being dropped.
        auto first = next("listening");
        if (first) port_ = (*first)["port"].get<int>();
    }
    int port() const { return port_; }
    // The next line of kind `ev`. Lines of other kinds are kept, in order, for
    // the calls that ask for them: a frame that comes while a command waits
    // for its "done" is not lost.
    std::optional<Json> next(const std::string& ev, std::chrono::milliseconds within = kSoon) {
        // Buffered lines are checked first, oldest first, so a matching line that already came is
        // returned before anything still waiting in the pipe.
        for (auto it = unread_.begin(); it != unread_.end(); ++it) {
            if (it->value("ev", "") != ev) continue;
            Json j = std::move(*it);
            // The iterator is erased and the function returns at once, so the invalidated iterator
            // is never advanced.
            unread_.erase(it);
            return j;
        }
        // One deadline covers the whole wait; each read gets only the time that is left, so lines
        // of other kinds cannot stretch the wait past `within`.
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            // A negative remainder ends the wait. A remainder of exactly zero still allows one
            // more read attempt.
            if (left.count() < 0) return std::nullopt;
            auto line = proc_->read_line(LiveProcess::out, left);
            if (!line) return std::nullopt;
            // Parsed with exceptions turned off, so a line that is not JSON does not throw here.
            Json j = Json::parse(*line, nullptr, false);
            if (j.value("ev", "") == ev) return j;
            unread_.push_back(std::move(j));
        }
    }
    // Writes one command line and waits for the relay's "done". When send returns, the relay has
    // carried out the command, and any frames that came meanwhile sit in unread_.
    void send(const Json& command) {
        ASSERT_TRUE(proc_->write(command.dump() + "\n"));
        ASSERT_TRUE(next("done"));
    }

private:
    // Owns the node process; the relay ends when the Relay object is destroyed.
    std::unique_ptr<LiveProcess> proc_;
    // Lines read while looking for another kind, in arrival order.
    std::deque<Json> unread_;
    int port_ = 0;
};

using Bytes = std::vector<std::uint8_t>;

// A phone whose Noise side is python3-dissononce (noise_cipher_phone.py),
// spoken to in length-prefixed records over a pipe.
class CipherPhone {
public:
    // Starts the system python3 on the phone script with the prologue as hex, over duplex pipes.
    // If the start fails, the test is marked failed and child_ stays default-constructed, which
    // the destructor checks for.
    explicit CipherPhone(std::span<const std::uint8_t> prologue) {
        platform::ChildOptions o;
        // Started as given, with no PATH lookup, so the python3 with the needed Noise package is
        // the one that runs.
        o.program = "/usr/bin/python3";  // the system's, which has python3-dissononce
        o.lookup = platform::ChildLookup::as_given;
        o.args = {std::string(PV_TEST_DATA_DIR) + "/mobile/noise_cipher_phone.py", hex(prologue)};
        o.streams = platform::ChildStreams::duplex;
        auto started = platform::start_child(o);
        if (!started.ok()) {
            ADD_FAILURE() << "cannot start the phone: " << started.error().full_text();
            return;
        }
        child_ = std::move(started).value();
    }
    // Closes the phone's input first so the script sees end of file. It then polls waitpid every
    // 10 ms for up to kSoon, and after that kills the script and reaps it with a blocking waitpid
    // so no zombie is left.
    ~CipherPhone() {
        child_.in.reset();  // the end of its input ends the phone
        // Returns here when no child was started (pid not positive), but only after the input pipe
        // has been released.
        if (child_.pid <= 0) return;
        const auto until = std::chrono::steady_clock::now() + kSoon;
        int status = 0;
        while (::waitpid(child_.pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(child_.pid, SIGKILL);
                ::waitpid(child_.pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // One record is a 4-byte big-endian length followed by the bytes. A 3-byte payload goes out as
    // 00 00 00 03 and then the payload.
    void send(std::span<const std::uint8_t> data) {
        std::uint8_t head[4];
        mobile::put_be32(head, static_cast<std::uint32_t>(data.size()));
        write_all(head);
        write_all(data);
    }
    // Reads the 4-byte length, then exactly that many bytes. A length of zero gives an empty
    // vector. It returns nullopt if either read runs out of time or the pipe closes.
    std::optional<Bytes> receive() {
        Bytes head(4);
        if (!read_exact(head)) return std::nullopt;
        Bytes data(mobile::get_be32(head.data()));
        if (!read_exact(data)) return std::nullopt;
        return data;
    }
    // Asks the script to seal one frame: the request is 'E' plus the plaintext, and the whole
    // reply is the ciphertext. A missing reply becomes an empty vector, which still gets sent on.
    Bytes encrypt(std::span<const std::uint8_t> plain) {
        Bytes r = {'E'};
        r.insert(r.end(), plain.begin(), plain.end());
        send(r);
        return receive().value_or(Bytes{});
    }
    // Asks the script to open one record: the request is 'D' plus the sealed bytes. Only a reply
    // that starts with 'K' counts, and what follows the 'K' is the plaintext. No reply, an empty
    // reply or any other first byte gives nullopt.
    std::optional<Bytes> decrypt(std::span<const std::uint8_t> sealed) {
        Bytes r = {'D'};
        r.insert(r.end(), sealed.begin(), sealed.end());
        send(r);
        auto got = receive();
        if (!got || got->empty() || (*got)[0] != 'K') return std::nullopt;
        return Bytes(got->begin() + 1, got->end());
    }

private:
    // Loops over partial writes and retries on EINTR. ASSERT_GT in a void function leaves
    // write_all only, so the test goes on with the failure recorded.
    void write_all(std::span<const std::uint8_t> data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(child_.in.get(), data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0) << "the phone stopped reading";
            done += static_cast<std::size_t>(n);
        }
    }
    // One kSoon deadline covers the whole buffer. A poll that times out or fails just loops back
    // to the deadline check. A read of 0 bytes means the script closed its output, and reading
    // stops with false.
    bool read_exact(Bytes& out) {
        const auto until = std::chrono::steady_clock::now() + kSoon;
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

    // Holds the pid and the two pipe ends; `in` feeds the script and `out` carries its records
    // back.
    platform::StartedChild child_;
};

class PhoneRelayProcess : public ::testing::Test {
protected:
    // Skips the test without node and npm, then fetches the ws package. It creates the three
    // support folders that start_serve hands to serve, saves a registered host identity, and
    // stores one device for kPhone whose credential the phones present later.
    void SetUp() override {
        const std::string npm = testing_support::program_in_path("npm");
        if (npm.empty() || testing_support::program_in_path("node").empty()) GTEST_SKIP() << "no node here";
        auto modules = testing_support::npm_package_modules(npm, testing_support::kWsPackage, "ws-8.18.3");
        if (!modules.ok()) GTEST_SKIP() << modules.error().full_text();
        modules_ = *modules;
        for (const char* d : {"local", "roaming", "home"}) fs::create_directories(tmp_.path() / d);
        // start_serve sets LOCALAPPDATA to tmp/local, so serve reads and writes this folder; the
        // pairing test reloads the identity from here after serve changed it.
        phone_dir_ = tmp_.path() / "local" / "Vesmark Pyrvane" / "phone";
        auto id = mobile::host::HostIdentity::create();
        ASSERT_TRUE(id.ok());
        identity_ = *id;
        // Marked registered so that serve connects for normal use. The pairing test sets it back
        // to false.
        identity_.registered = true;
        ASSERT_TRUE(identity_.save(phone_dir_).ok());
        auto credential = mobile::host::new_device(phone_dir_, kPhone, "Pixel", "android");
        ASSERT_TRUE(credential.ok());
        credential_ = *credential;
        // The access token carries session s-1. The fake account is told to expect the host's
        // signing public key together with that session and token.
        token_ = testing_support::token_with(R"({"session_id":"s-1"})");
        account_.expect(identity_.sign_public_key(), "s-1", token_);
        // Installs the default 200 ticket answer; tests that refuse a ticket call ticket_ok again
        // to restore it.
        ticket_ok();
    }

    // Shuts down a serve that is still running and expects exit code 0. Tests that already ended
    // serve reset serve_, so nothing is sent twice.
    void TearDown() override {
        if (serve_) {
            (void)serve_->write("{\"type\":\"shutdown\"}\n");
            EXPECT_EQ(serve_->wait_exit(kSoon), 0);
        }
    }

    // Each call replaces the account's answer for the ticket endpoint; the last answer installed
    // is the one serve gets.
    void ticket_ok() {
        account_.answer_with("/functions/v1/mobile-relay-ticket", {200, Json{{"ticket", kTicket}}.dump()});
    }

    // TLS arguments, when given, are the certificate and key paths passed on to the relay script.
    void start_relay(const std::vector<std::string>& tls = {}) {
        relay_ = std::make_unique<Relay>(modules_, tls);
    }

    // All three support folders point into the temp dir, and push notices go to the in-process
    // push server. An empty url still sets the relay variable, to an empty value. The CA variable
    // is added only when a CA is given, and more_env comes last.
    void start_serve(const std::string& url, const std::string& ca = "",
                     const std::vector<std::string>& more_env = {}) {
        std::vector<std::string> env = {
            "PYRVANE_PUSH_URL=" + push_.origin(),
            "PYRVANE_PAIR_URL=https://pair.example",
            "LOCALAPPDATA=" + (tmp_.path() / "local").string(),
            "APPDATA=" + (tmp_.path() / "roaming").string(),
            "USERPROFILE=" + (tmp_.path() / "home").string(),
            "PYRVANE_RELAY_URL=" + url,
            "PYRVANE_ACCOUNT_URL=" + account_.origin(),
            "PYRVANE_ACCOUNT_KEY=" + std::string(testing_support::FakeAccount::kKey),
        };
        if (!ca.empty()) env.push_back("PYRVANE_RELAY_CA=" + ca);
        env.insert(env.end(), more_env.begin(), more_env.end());
        serve_ = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), env);
        ASSERT_TRUE(serve_->started());
        // Consumes serve's hello line, so later reads start with what the test caused.
        ASSERT_TRUE(serve_->read_line(LiveProcess::out, kSoon).has_value());  // hello
    }

    // Valid only after start_relay; before that relay_ is null.
    std::string relay_url() const { return "ws://127.0.0.1:" + std::to_string(relay_->port()); }

    void request(const Json& r) { ASSERT_TRUE(serve_->write(r.dump() + "\n")); }
    // The phone.token request hands serve the access token, and that is what starts the host
    // connecting.
    void token() { request({{"type", "phone.token"}, {"requestId", "shell-1"}, {"accessToken", token_}}); }

    // The next `phone` event in state `state`.
    std::optional<Json> phone_event(const std::string& state, std::chrono::milliseconds within = kSoon) {
        // read_line_where skips lines that do not match and keeps them. If the wait fails, the
        // skipped lines that mention "phone" are printed to show which states did arrive.
        auto line = serve_->read_line_where(LiveProcess::out, within, [&](const std::string& l) {
            const Json j = Json::parse(l, nullptr, false);
            return j.is_object() && j.value("type", "") == "phone" && j.value("state", "") == state;
        });
        if (!line) {
            std::string seen;
            for (const std::string& l : serve_->skipped(LiveProcess::out))
                if (l.find("\"phone\"") != std::string::npos) seen += l + "\n";
            std::cerr << "no phone event in state " << state << "; phone events seen:\n" << seen;
            return std::nullopt;
        }
        return Json::parse(*line);
    }

    // Connects through phone.token and gives the relay's view of the host.
    std::optional<Json> connect() {
        token();
        auto offline = phone_event("offline");
        EXPECT_TRUE(offline);
        auto connected = phone_event("connected");
        EXPECT_TRUE(connected);
        return relay_->next("host");
    }

    // One envelope from the relay to the host.
    void relay_envelope(std::uint8_t type, std::uint64_t session, std::span<const std::uint8_t> payload = {},
                        std::string_view bind = kPhone) {
        // Builds the binary envelope and has the relay send it to the host as hex. An envelope
        // that cannot be built stops the helper before anything is sent.
        auto env = mobile::frames::write_envelope(type, bind, session, payload);
        ASSERT_TRUE(env.ok());
        relay_->send({{"do", "send"}, {"hex", hex(*env)}});
    }
    // The next envelope the host sent, acknowledgements skipped.
    std::optional<mobile::frames::Envelope> host_envelope() {
        // Acknowledgements have a fixed size and start with kAck, so they are skipped. Any other
        // frame must parse as an envelope; otherwise the result is nullopt rather than another
        // attempt.
        for (;;) {
            auto frame = relay_->next("frame");
            if (!frame) return std::nullopt;
            const Bytes bytes = unhex((*frame)["hex"]);
            if (bytes.size() == mobile::frames::kAckBytes && bytes[0] == mobile::frames::kAck) continue;
            auto env = mobile::frames::read_envelope(bytes);
            if (!env.ok()) return std::nullopt;
            return *env;
        }
    }

    // A phone through the relay.
    struct Phone {
        // Each phone has its own script process and so its own Noise session.
        std::unique_ptr<CipherPhone> noise;
        std::string bind;
        // Envelopes from this phone carry this session number, so two phones on one bind stay
        // apart.
        std::uint64_t session = 0;
        // The frame-level message id. It starts at 1 and goes up by one with each sends call.
        std::uint32_t next_id = 1;
        // Joins decrypted chunks until a whole message is ready.
        mobile::frames::Reassembler reassembler;
        std::string code;  // the pairing code the phone computed from its handshake
    };
    // The registry's answer for a device row of the phone's key.
    void registered_in_registry(const std::string& bind, const Bytes& phone_static) {
        account_.answer_with("/rest/v1/mobile_devices",
                             {200, Json::array({{{"bind", bind},
                                                 {"device_static_pub", mobile::host::key_text(phone_static)},
                                                 {"label", "Pixel"},
                                                 {"platform", "android"},
                                                 {"revoked_at", nullptr}}})
                                       .dump()});
    }
    // Connects a phone and runs the Noise handshake; `registry` answers the
    // lookup for the phone's static key.
    std::unique_ptr<Phone> handshake(std::uint64_t session, const std::string& bind,
                                     const std::function<void(const Bytes&)>& registry) {
        auto p = std::make_unique<Phone>();
        p->session = session;
        p->bind = bind;
        auto prologue = mobile::host::binding_input(identity_.host_id, bind, session);
        EXPECT_TRUE(prologue.ok());
        if (!prologue.ok()) return nullptr;
        p->noise = std::make_unique<CipherPhone>(*prologue);
        auto phone_static = p->noise->receive();
        auto message1 = p->noise->receive();
        EXPECT_TRUE(phone_static && message1 && phone_static->size() == 32);
        if (!phone_static || !message1) return nullptr;
        // The registry answer is installed before the connected envelope, so it is ready when the
        // host looks up the phone's key.
        registry(*phone_static);
        relay_envelope(mobile::frames::kConnected, session, {}, bind);
        relay_envelope(mobile::frames::kData, session, *message1, bind);
        auto message2 = host_envelope();
        EXPECT_TRUE(message2 && message2->type == mobile::frames::kData);
        if (!message2) return nullptr;
        // The host's message 2 goes to the script as a raw record. Its 'K' status confirms that
        // the script accepted it.
        p->noise->send(message2->payload);
        auto status = p->noise->receive();
        EXPECT_TRUE(status && std::string(status->begin(), status->end()) == "K");
        auto message3 = p->noise->receive();
        auto hash = p->noise->receive();
        auto code = p->noise->receive();
        // The handshake hash is only checked for presence; message 3 and the code are what the
        // test uses.
        EXPECT_TRUE(message3 && hash && code);
        if (!message3 || !code) return nullptr;
        p->code.assign(code->begin(), code->end());
        relay_envelope(mobile::frames::kData, session, *message3, bind);
        return p;
    }
    // A paired phone: handshake, credential, subscription.
    std::unique_ptr<Phone> open_phone(std::uint64_t session, const std::string& bind = kPhone,
                                      std::string credential = "") {
        auto p = handshake(session, bind, [&](const Bytes& key) { registered_in_registry(bind, key); });
        if (!p) return nullptr;
        sends(*p, mobile::frames::kCredential, credential.empty() ? credential_ : credential);
        sends(*p, mobile::frames::kSubscribe, R"({"cursor":0})");
        auto reset = reads(*p);
        auto lifecycle = reads(*p);
        EXPECT_TRUE(reset && lifecycle);
        if (!reset || !lifecycle) return nullptr;
        EXPECT_EQ(topic(*reset), "cursor.reset");
        EXPECT_EQ(topic(*lifecycle), "core.lifecycle");
        return p;
    }
    // Sends one message as the phone; gives its message id.
    std::uint32_t sends(Phone& p, std::uint8_t kind, std::string_view body) {
        for (const Bytes& frame : mobile::frames::chunk_message(
                 kind, p.next_id, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())))
            relay_envelope(mobile::frames::kData, p.session, p.noise->encrypt(frame), p.bind);
        return p.next_id++;
    }
    // The request id inside the JSON is separate from the frame id returned. reply matches on the
    // frame id.
    std::uint32_t request(Phone& p, int request_id, const std::string& method, const Json& payload) {
        return sends(
            p, mobile::frames::kRequest,
            Json{{"apiVersion", 2}, {"requestId", request_id}, {"method", method}, {"payload", payload}}
                .dump());
    }
    // The next whole message the phone gets.
    std::optional<mobile::frames::Message> reads(Phone& p) {
        // Any envelope other than data is a test failure. If decryption fails or the reassembler
        // reports an error, the result is nullopt. The loop runs until a chunk completes a
        // message.
        for (;;) {
            auto env = host_envelope();
            if (!env) return std::nullopt;
            if (env->type != mobile::frames::kData) {
                ADD_FAILURE() << "the phone got envelope type " << int(env->type) << " " << hex(env->payload);
                return std::nullopt;
            }
            auto plain = p.noise->decrypt(env->payload);
            if (!plain) return std::nullopt;
            auto whole = p.reassembler.push(*plain);
            if (!whole.ok()) return std::nullopt;
            if (*whole) return std::move(**whole);
        }
    }
    // The next reply the phone gets, events skipped.
    std::optional<std::pair<std::uint16_t, Json>> reply(Phone& p, std::uint32_t id) {
        for (;;) {
            auto m = reads(p);
            if (!m) return std::nullopt;
            if (m->kind != mobile::frames::kReply) continue;
            EXPECT_EQ(m->id, id);
            EXPECT_GE(m->bytes.size(), 10u);
            return std::make_pair(
                mobile::get_be16(m->bytes.data()),
                Json::parse(std::string(m->bytes.begin() + 10, m->bytes.end()), nullptr, false));
        }
    }
    // Gives the topic only for events. A reply, or an event whose body has no topic, gives an
    // empty string.
    static std::string topic(const mobile::frames::Message& m) {
        if (m.kind != mobile::frames::kEvent) return "";
        return Json::parse(std::string(m.bytes.begin(), m.bytes.end()), nullptr, false).value("topic", "");
    }

    // Declared first, so it is destroyed last: serve_ and relay_, declared at the end, are gone
    // before the folder they use is removed.
    testing_support::TempDir tmp_;
    fs::path modules_;
    fs::path phone_dir_;
    mobile::host::HostIdentity identity_;
    std::string credential_;
    std::string token_;
    testing_support::FakeAccount account_;
    // Records every request under push_mu_ and answers 200 with one ok receipt. The test reads
    // pushed_ under the same mutex.
    testing_support::RawHttpServer push_{[this](const testing_support::RawRequest& r) {
        std::lock_guard lock(push_mu_);
        pushed_.push_back(r);
        return testing_support::RawAnswer{200, R"({"data":[{"status":"ok","id":"r-1"}]})"};
    }};
    std::mutex push_mu_;
    std::vector<testing_support::RawRequest> pushed_;
    // Null until start_relay; relay_url and the relay helpers need it.
    std::unique_ptr<Relay> relay_;
    // Null until start_serve. Resetting it tells TearDown not to send shutdown.
    std::unique_ptr<LiveProcess> serve_;
};

// The offline event that starts the host already lists the one stored device and has no message
// and no pairing. After connected, the relay sees the host path with the host id and the ticket in
// the subprotocol.
TEST_F(PhoneRelayProcess, TokenConnectsWithTheTicketOnTheHostPath) {
    start_relay();
    start_serve(relay_url());
    token();
    auto offline = phone_event("offline");
    ASSERT_TRUE(offline);
    EXPECT_EQ((*offline)["host"], identity_.host_id);
    EXPECT_EQ((*offline)["message"], nullptr);
    EXPECT_EQ((*offline)["pairing"], nullptr);
    ASSERT_EQ((*offline)["devices"].size(), 1u);
    EXPECT_EQ((*offline)["devices"][0]["bind"], kPhone);
    EXPECT_EQ((*offline)["devices"][0]["label"], "Pixel");
    auto connected = phone_event("connected");
    ASSERT_TRUE(connected);
    EXPECT_EQ((*connected)["message"], nullptr);
    auto host = relay_->next("host");
    ASSERT_TRUE(host);
    EXPECT_EQ((*host)["url"], "/v1/host/" + identity_.host_id);
    EXPECT_EQ((*host)["protocol"], std::string("vesmark-ticket.") + kTicket);
}

// Close codes fall into two groups: ones after which the host reconnects, and ones that halt it
// with a message shown to the user.
TEST_F(PhoneRelayProcess, CloseCodes) {
    start_relay();
    start_serve(relay_url());
    ASSERT_TRUE(connect());

    // 4402 and a close without a code: back after the back-off.
    for (Json close : {Json{{"do", "close"}, {"code", 4402}}, Json{{"do", "close"}}}) {
        SCOPED_TRACE(close.dump());
        const auto before = std::chrono::steady_clock::now();
        relay_->send(close);
        auto connecting = phone_event("connecting");
        ASSERT_TRUE(connecting);
        EXPECT_EQ((*connecting)["message"], nullptr);
        ASSERT_TRUE(phone_event("connected"));
        ASSERT_TRUE(relay_->next("host"));
        EXPECT_GE(std::chrono::steady_clock::now() - before, 1s);
    }

    struct Row {
        int code;
        std::string message;
    };
    // Each of these codes halts the host with the text shown in the offline event; 4401 and 4403
    // share the same text.
    const std::vector<Row> rows = {
        {4409, "Another copy of Pyrvane connected with this identity."},
        {4401, "Vesmark closed the connection. Pair the phone again."},
        {4403, "Vesmark closed the connection. Pair the phone again."},
    };
    // Each row starts from a fresh connection, because the previous row ends with stop and
    // connect.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        relay_->send({{"do", "close"}, {"code", r.code}});
        auto offline = phone_event("offline");
        ASSERT_TRUE(offline);
        EXPECT_EQ((*offline)["message"], r.message);
        // Halted: no new connection while the back-off would long have passed.
        EXPECT_FALSE(relay_->next("host", 2500ms));
        // A new host thread (stop, then a token) connects again.
        request({{"type", "phone.stop"}, {"requestId", "shell-2"}});
        // A stop on a halted host still answers with an offline event. connect then sends a new
        // token, which starts a new host thread.
        ASSERT_TRUE(phone_event("offline"));
        ASSERT_TRUE(connect());
    }
}

// A 401 with SESSION_REQUIRED gives signed-out. Once the ticket is restored, a fresh token is
// enough to reconnect.
TEST_F(PhoneRelayProcess, AccountRefusals) {
    start_relay();
    start_serve(relay_url());
    account_.answer_with("/functions/v1/mobile-relay-ticket",
                         {401, R"({"code":"SESSION_REQUIRED","message":"session expired"})"});
    token();
    auto signed_out = phone_event("signed-out");
    ASSERT_TRUE(signed_out);
    EXPECT_EQ((*signed_out)["message"], "Sign in to Vesmark again to reconnect your phone.");
    ticket_ok();
    token();  // the new token resumes connecting
    ASSERT_TRUE(phone_event("connected"));
    ASSERT_TRUE(relay_->next("host"));

    // Stops the host, and the relay sees the socket close before the next refusal is installed.
    request({{"type", "phone.stop"}, {"requestId", "shell-2"}});
    ASSERT_TRUE(phone_event("offline"));
    ASSERT_TRUE(relay_->next("closed"));
    // A 403 with HOST_INACTIVE leaves the host offline with the hint to pair, instead of retrying.
    account_.answer_with("/functions/v1/mobile-relay-ticket",
                         {403, R"({"code":"HOST_INACTIVE","message":"host inactive"})"});
    token();
    // The first offline event comes from starting the host; the second one carries the refusal.
    ASSERT_TRUE(phone_event("offline"));  // the start
    auto inactive = phone_event("offline");
    ASSERT_TRUE(inactive);
    EXPECT_EQ((*inactive)["message"], "Pair a phone to connect.");
}

// With an empty relay address, the host goes offline with a message naming the variable and never
// asks the account for a ticket.
TEST_F(PhoneRelayProcess, WithoutARelayAddressNothingConnects) {
    start_serve("");
    token();
    ASSERT_TRUE(phone_event("offline"));
    auto failed = phone_event("offline");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["message"], "the relay address is not set (PYRVANE_RELAY_URL)");
    EXPECT_TRUE(account_.requests().empty()) << "no ticket is asked for";
}

// phone.pair before any token starts nothing. The history reply marks the point by which serve has
// handled the earlier pair request, so the skipped lines before it must hold no phone event.
TEST_F(PhoneRelayProcess, StopEndsTheHostAndPairBeforeTokenDoesNothing) {
    start_relay();
    start_serve(relay_url());
    request({{"type", "phone.pair"}, {"requestId", "shell-1"}});
    request({{"type", "history"}, {"requestId", "h-1"}, {"agentId", "nobody"}});
    ASSERT_TRUE(serve_->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
        return Json::parse(l, nullptr, false).value("type", "") == "historyResult";
    }));
    for (const std::string& l : serve_->skipped(LiveProcess::out))
        EXPECT_NE(Json::parse(l, nullptr, false).value("type", ""), "phone") << l;
    EXPECT_TRUE(account_.requests().empty());

    // After the stop, the relay sees the close. A pair command for the ended host gets no phone
    // event within 1.5 s.
    ASSERT_TRUE(connect());
    request({{"type", "phone.stop"}, {"requestId", "shell-2"}});
    ASSERT_TRUE(phone_event("offline"));
    auto closed = relay_->next("closed");
    ASSERT_TRUE(closed);
    // The host ended: a command for it is dropped, nothing answers.
    request({{"type", "phone.pair"}, {"requestId", "shell-3"}});
    EXPECT_FALSE(phone_event("offline", 1500ms));
}

// Closing serve's stdin must close the relay socket and end serve with code 0. serve_ is reset so
// TearDown does not write to it.
TEST_F(PhoneRelayProcess, EndOfInputClosesTheRelayConnection) {
    start_relay();
    start_serve(relay_url());
    ASSERT_TRUE(connect());
    serve_->close_input();
    ASSERT_TRUE(relay_->next("closed"));
    EXPECT_EQ(serve_->wait_exit(kSoon), 0);
    serve_.reset();
}

// Text, pings and bad binary are sent first; the refusal that follows shows the host kept reading
// after them.
TEST_F(PhoneRelayProcess, BadInputFromTheRelay) {
    start_relay();
    start_serve(relay_url());
    ASSERT_TRUE(connect());
    // Text, pings and garbage binary change nothing.
    relay_->send({{"do", "text"}});
    relay_->send({{"do", "ping"}});
    relay_->send({{"do", "send"}, {"hex", "ff00ff"}});
    // A frame stalled in the middle for longer than several read turns is
    // read whole once the rest comes: a connect envelope of a phone the
    // account does not know is acknowledged and refused with 4401.
    auto env = mobile::frames::write_envelope(mobile::frames::kConnected, kPhone, 9, {});
    ASSERT_TRUE(env.ok());
    // The account answers an empty list, so the connecting bind is not a known device.
    account_.answer_with("/rest/v1/", {200, "[]"});
    relay_->send({{"do", "stall"}, {"hex", hex(*env)}});
    std::this_thread::sleep_for(700ms);  // several 200 ms turns pass over the half frame
    relay_->send({{"do", "resume"}});
    bool acked = false;
    bool refused = false;
    // The ack and the close can come in either order, so two frames are read and sorted by their
    // shape.
    for (int i = 0; i < 2; ++i) {
        auto frame = relay_->next("frame");
        ASSERT_TRUE(frame);
        const auto bytes = unhex((*frame)["hex"]);
        if (bytes.size() == mobile::frames::kAckBytes && bytes[0] == mobile::frames::kAck) {
            acked = true;
            continue;
        }
        auto back = mobile::frames::read_envelope(bytes);
        ASSERT_TRUE(back.ok());
        // The close payload is the code in big endian: 0x11 * 256 + 0x31 = 4401.
        EXPECT_EQ(back->type, mobile::frames::kClose);
        EXPECT_EQ(back->bind, kPhone);
        EXPECT_EQ(back->payload, (std::vector<std::uint8_t>{0x11, 0x31}));  // 4401
        refused = true;
    }
    // Both frames must have been seen. The later check on skipped lines then shows the host never
    // went back to connecting.
    EXPECT_TRUE(acked && refused);
    // Still connected all along.
    for (const std::string& l : serve_->skipped(LiveProcess::out))
        EXPECT_NE(Json::parse(l, nullptr, false).value("state", ""), "connecting") << l;
}

// Builds a throwaway CA and a relay certificate for 127.0.0.1. The same relay is used twice: first
// by a serve that lacks the CA, then by one that has it.
TEST_F(PhoneRelayProcess, OverTlsWithATestCa) {
    if (testing_support::program_in_path("openssl").empty()) GTEST_SKIP() << "no openssl here";
    const fs::path d = tmp_.path();
    const std::string ca_key = (d / "ca.key").string(), ca = (d / "ca.pem").string();
    const std::string key = (d / "relay.key").string(), csr = (d / "relay.csr").string();
    const std::string cert = (d / "relay.pem").string(), ext = (d / "ext.cnf").string();
    tmp_.write("ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    // First a self-signed CA, then a key and signing request for the relay, then the relay
    // certificate signed by the CA.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days",
         "2", "-subj", "/CN=Pyrvane Test CA"},
        {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
         "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", ext},
    };
    for (const auto& step : steps) {
        const std::string cmd = [&] {
            std::string c;
            // Each argument is wrapped in single quotes for the shell, and output is silenced; a
            // nonzero status from system fails the test and shows the command.
            for (const auto& a : step) c += "'" + a + "' ";
            return c + ">/dev/null 2>&1";
        }();
        ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
    }
    start_relay({cert, key});
    const std::string url = "wss://127.0.0.1:" + std::to_string(relay_->port());

    // Without the test CA the certificate is refused, and nothing connects.
    start_serve(url);
    token();
    ASSERT_TRUE(phone_event("offline"));
    auto refused = phone_event("offline");
    ASSERT_TRUE(refused);
    EXPECT_NE((*refused)["message"].get<std::string>().find("connecting to the relay: "), std::string::npos)
        << refused->dump();
    // This first serve is shut down here, because start_serve replaces serve_ and TearDown handles
    // only the last one.
    ASSERT_TRUE(serve_->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(serve_->wait_exit(kSoon), 0);

    start_serve(url, ca);
    auto host = connect();
    ASSERT_TRUE(host);
    EXPECT_EQ((*host)["protocol"], std::string("vesmark-ticket.") + kTicket);
}

}  // namespace

namespace {

// A phone on session 3 authenticates and subscribes. It then makes one query, one refused
// mutation, and waits for a heartbeat.
TEST_F(PhoneRelayProcess, APairedPhoneAuthenticatesSubscribesAndAsks) {
    start_relay();
    start_serve(relay_url());
    ASSERT_TRUE(connect());
    auto phone = open_phone(3);
    ASSERT_TRUE(phone);

    // Asks for the current snapshot of the host's canvas and expects status 200.
    const std::uint32_t snapshot_id =
        request(*phone, 1, "bus.query", {{"operation", "currentSnapshot"}, {"args", {identity_.canvas_id}}});
    auto snapshot = reply(*phone, snapshot_id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->first, 200) << snapshot->second.dump();

    // A reply to an agent that is not in the list is refused before any typing.
    const Json node = {{"id", mobile::api::node_uuid("nobody")}, {"kind", "terminal"}};
    // The node id is derived from an agent name that serve does not list, so the send gets 400
    // with NOT_FOUND.
    const std::uint32_t send_id = request(
        *phone, 2, "bus.mutate", {{"operation", "userSend"}, {"args", {identity_.canvas_id, node, "hi"}}});
    auto sent = reply(*phone, send_id);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->first, 400);
    EXPECT_EQ(sent->second["error"]["code"], "NOT_FOUND") << sent->second.dump();

    // While idle, a heartbeat every 15 s.
    const auto before = std::chrono::steady_clock::now();
    std::optional<mobile::frames::Message> beat;
    // Messages are read for up to 20 s until a cursor.heartbeat event arrives; each read has its
    // own kSoon limit.
    while (!beat && std::chrono::steady_clock::now() - before < 20s) {
        auto m = reads(*phone);
        ASSERT_TRUE(m);
        if (topic(*m) == "cursor.heartbeat") beat = m;
    }
    ASSERT_TRUE(beat);
}

// A real hosted session runs an agent that waits for input. The phone must see the change, a push
// notice must go out, and the phone's reply must be delivered to the agent.
TEST_F(PhoneRelayProcess, AHostedAgentReachesThePhoneAndTakesItsReply) {
    for (const char* d : {"run", "bin", "proj"}) fs::create_directories(tmp_.path() / d);
    // The runtime folder is limited to its owner, and the agent binary is copied under the name
    // the session command runs.
    fs::permissions(tmp_.path() / "run", fs::perms::owner_all);
    fs::copy_file(PV_DIALOG_AGENT_BIN, tmp_.path() / "bin" / "claude");
    // The hosted session and the agent's hook see the same support folder as serve.
    testing_support::ScopedEnv local("LOCALAPPDATA", (tmp_.path() / "local").string());
    testing_support::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", (tmp_.path() / "run").string());
    testing_support::ScopedEnv no_tmux("TMUX", std::nullopt);

    start_relay();
    start_serve(relay_url());
    ASSERT_TRUE(connect());
    auto phone = open_phone(4);
    ASSERT_TRUE(phone);
    // Registers a push token, so the later notice has a target that the test can find in the
    // request body.
    const std::uint32_t reg =
        request(*phone, 1, "remote.push.register", {{"token", "ExponentPushToken[test-1]"}});
    auto registered = reply(*phone, reg);
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->first, 200) << registered->second.dump();

    // An agent that asks a question in a hosted session.
    const fs::path folder = fs::canonical(tmp_.path() / "proj");
    // The hook input is written as a file. Its cwd is the canonical project folder, which is also
    // the session's folder.
    const fs::path input =
        tmp_.write("hook.json", Json{{"session_id", "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"},
                                     {"cwd", folder.string()},
                                     {"transcript_path", (folder / "missing.jsonl").string()},
                                     {"hook_event_name", "PermissionRequest"},
                                     {"tool_name", "Bash"},
                                     {"tool_input", {{"command", "touch answered.txt"}}}}
                                    .dump());
    // The session host is told to use the engine binary under test.
    pty::host::StartOptions options;
    options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
    const std::string claude = (tmp_.path() / "bin" / "claude").string();
    // Starts a session named "phone" in the project folder. The command is the copied agent with
    // the engine path, the hook file and "never" as arguments.
    auto started = pty::host::start_session(
        "phone", model::Spec{folder, claude, {PV_ENGINE_BIN, input.string(), "never"}, {}}, options);
    ASSERT_TRUE(started.ok()) << started.error().full_text();
    // Guard that runs even on failed assertions. It asks the session to stop and waits up to 100 ×
    // 20 ms = 2 s for the host to exit. It then kills the host and the child's process group
    // (negative pid).
    struct Stop {
        model::Session s;
        ~Stop() {
            (void)pty::request(s.name, pty::request_object(pty::Op::stop));
            for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(s.host_pid), 0) == 0; ++i)
                std::this_thread::sleep_for(20ms);
            ::kill(static_cast<pid_t>(s.host_pid), SIGKILL);
            ::kill(-static_cast<pid_t>(s.child_pid), SIGKILL);
        }
    } stop{*started};

    // The agent in needs_input tells the phone: bus.changed, then facts.changed.
    std::optional<std::string> agent_id;
    // Waits for a serve snapshot with an agent in needs_input and records that agent's id; if
    // several match, the last one listed wins.
    auto snapshot = serve_->read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
        const Json j = Json::parse(l, nullptr, false);
        if (!j.is_object() || j.value("type", "") != "snapshot") return false;
        for (const Json& a : j["agents"])
            if (a.value("state", "") == "needs_input") agent_id = a["id"].get<std::string>();
        return agent_id.has_value();
    });
    ASSERT_TRUE(snapshot);
    std::vector<std::string> topics;
    // Collects event topics other than heartbeats until facts.changed arrives or kSoon passes. The
    // last two collected must be bus.changed and then facts.changed.
    for (const auto until = std::chrono::steady_clock::now() + kSoon;
         std::chrono::steady_clock::now() < until &&
         std::find(topics.begin(), topics.end(), "facts.changed") == topics.end();) {
        auto m = reads(*phone);
        ASSERT_TRUE(m);
        if (m->kind == mobile::frames::kEvent && topic(*m) != "cursor.heartbeat") topics.push_back(topic(*m));
    }
    ASSERT_GE(topics.size(), 2u);
    EXPECT_EQ(topics[topics.size() - 2], "bus.changed");
    EXPECT_EQ(topics.back(), "facts.changed");

    // After 2 s the push notice reaches the push service.
    const auto until = std::chrono::steady_clock::now() + kSoon;
    for (;;) {
        {
            std::lock_guard lock(push_mu_);
            if (!pushed_.empty()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "no push notice";
        std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard lock(push_mu_);
        // The notice goes to the push send path, and its body carries the token registered above.
        EXPECT_EQ(pushed_[0].target, "/--/api/v2/push/send");
        EXPECT_NE(pushed_[0].body.find("ExponentPushToken[test-1]"), std::string::npos) << pushed_[0].body;
    }

    // A reply from the phone is typed into the agent's terminal.
    const Json node = {{"id", mobile::api::node_uuid(*agent_id)}, {"kind", "terminal"}};
    const std::uint32_t send_id =
        request(*phone, 2, "bus.mutate",
                {{"operation", "userSend"}, {"args", {identity_.canvas_id, node, "from the phone"}}});
    auto sent = reply(*phone, send_id);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->first, 200) << sent->second.dump();
    EXPECT_EQ(sent->second["result"], (Json{{"accepted", true}, {"delivery", "delivered"}}))
        << sent->second.dump();
}

// An unregistered host connects only to pair. The test then goes through pairing, the first return
// of the new phone with its credential, and its revocation.
TEST_F(PhoneRelayProcess, APhoneIsPairedThroughTheRelay) {
    // A host that no service has taken yet connects only for a pairing.
    identity_.registered = false;
    ASSERT_TRUE(identity_.save(phone_dir_).ok());
    // A `hostname` on PATH that prints only blanks: the computer is "linux".
    const fs::path hostname = tmp_.write("bin/hostname", "#!/bin/sh\nprintf '  \\n'\n");
    fs::permissions(hostname, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    start_relay();
    start_serve(relay_url(), "", {"PATH=" + (tmp_.path() / "bin").string() + ":" + (path ? path : "")});
    token();
    ASSERT_TRUE(phone_event("offline"));
    // Expires five minutes from now in milliseconds since the epoch (now + 300000). It must come
    // back unchanged in the QR payload.
    const std::uint64_t expires =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count() +
                                   300'000);
    account_.answer_with("/functions/v1/mobile-pair-create",
                         {200, Json{{"intentId", "i-1"}, {"secret", "sec"}, {"expiresAt", expires}}.dump()});
    // Pairing makes serve create an intent. The next offline event carries the QR, whose fragment
    // is base64url JSON with the version, host id, host static key, intent, secret and expiry.
    request({{"type", "phone.pair"}, {"requestId", "shell-2"}});
    auto shown = phone_event("offline");
    ASSERT_TRUE(shown);
    ASSERT_TRUE((*shown)["pairing"].is_object()) << shown->dump();
    const std::string qr = (*shown)["pairing"]["qr"];
    ASSERT_TRUE(qr.starts_with("https://pair.example/pair#")) << qr;
    auto payload = pv::base64url_decode(qr.substr(qr.find('#') + 1));
    ASSERT_TRUE(payload);
    EXPECT_EQ(Json::parse(*payload), (Json{{"exp", expires},
                                           {"hostId", identity_.host_id},
                                           {"hostStatic", identity_.static_public},
                                           {"intentId", "i-1"},
                                           {"secret", "sec"},
                                           {"v", 2}}));
    // Serve saved the identity as registered after creating the intent, which is also why the
    // relay connection follows.
    auto saved = mobile::host::HostIdentity::load(phone_dir_);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->registered);
    // Exactly one intent is created, and its name is the fallback computer name followed by the
    // suffix.
    int creates = 0;
    for (const auto& r : account_.requests()) {
        if (r.target != "/functions/v1/mobile-pair-create") continue;
        ++creates;
        EXPECT_EQ(Json::parse(r.body)["name"], "linux (Pyrvane)") << r.body;
    }
    EXPECT_EQ(creates, 1);
    ASSERT_TRUE(phone_event("connected"));
    ASSERT_TRUE(relay_->next("host"));

    // The pairing phone arrives with its pair intent; the desktop shows its code.
    auto phone = handshake(6, kNewPhone, [&](const Bytes& key) {
        account_.answer_with("/rest/v1/mobile_devices", {200, "[]"});
        account_.answer_with("/rest/v1/mobile_pair_intents",
                             {200, Json::array({{{"intent_id", "i-1"},
                                                 {"bind", kNewPhone},
                                                 {"device_static_pub", mobile::host::key_text(key)},
                                                 {"device_sign_pub", "sign-pub"},
                                                 {"label", "Pixel 9"},
                                                 {"platform", "android"},
                                                 {"state", "pending"},
                                                 {"state_version", 3},
                                                 {"expires_at", "2099-01-01T00:00:00.000Z"}}})
                                       .dump()});
    });
    ASSERT_TRUE(phone);
    // The desktop shows a pairing code that must equal the code the phone script computed from the
    // same handshake, together with the intent's label.
    auto waiting = serve_->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
        const Json j = Json::parse(l, nullptr, false);
        return j.is_object() && j.value("type", "") == "phone" && j["pairing"].is_object() &&
               j["pairing"]["code"].is_string();
    });
    ASSERT_TRUE(waiting);
    const Json pairing = Json::parse(*waiting)["pairing"];
    EXPECT_EQ(pairing["code"], phone->code);
    EXPECT_EQ(pairing["label"], "Pixel 9");

    // Allowed: the phone gets its credential, and the device is there at once.
    account_.answer_with("/functions/v1/mobile-pair-decide", {200, R"({"stateVersion":4})"});
    request({{"type", "phone.decide"}, {"requestId", "shell-3"}, {"allow", true}});
    auto decision = reads(*phone);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->kind, mobile::frames::kPairingDecision);
    const std::string credential =
        Json::parse(std::string(decision->bytes.begin(), decision->bytes.end()))["credential"];
    EXPECT_TRUE(mobile::host::check_device_credential(phone_dir_, kNewPhone, credential));

    // The phone stored it: finalize.
    account_.answer_with("/functions/v1/mobile-pair-finalize", {200, R"({"stateVersion":5})"});
    sends(*phone, mobile::frames::kPairingFinalize, "{}");
    auto finalized = reads(*phone);
    ASSERT_TRUE(finalized);
    EXPECT_EQ(finalized->kind, mobile::frames::kPairingFinalized);
    EXPECT_EQ(Json::parse(std::string(finalized->bytes.begin(), finalized->bytes.end())),
              (Json{{"bind", kNewPhone}, {"stateVersion", 5}}));
    auto done = serve_->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
        const Json j = Json::parse(l, nullptr, false);
        return j.is_object() && j.value("type", "") == "phone" && j["pairing"].is_null() &&
               j["devices"].size() == 2;
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(Json::parse(*done)["devices"][1]["bind"], kNewPhone);

    // And the new phone comes back with its credential like any paired phone.
    auto again = open_phone(7, kNewPhone, credential);
    ASSERT_TRUE(again);

    // Revoked: closed with 4403 and gone from the list.
    account_.answer_with("/functions/v1/mobile-device-revoke", {200, "{}"});
    request({{"type", "phone.revoke"}, {"requestId", "shell-4"}, {"bind", kNewPhone}});
    std::optional<mobile::frames::Envelope> closed;
    // Skips data envelopes still in flight until the close arrives; each wait is bounded by kSoon.
    while (!closed) {
        auto env = host_envelope();
        ASSERT_TRUE(env);
        if (env->type == mobile::frames::kClose) closed = env;
    }
    EXPECT_EQ(closed->bind, kNewPhone);
    EXPECT_EQ(closed->payload, (Bytes{0x11, 0x33}));  // 4403
    auto revoked = serve_->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
        const Json j = Json::parse(l, nullptr, false);
        return j.is_object() && j.value("type", "") == "phone" && j["devices"].size() == 1;
    });
    ASSERT_TRUE(revoked);
}

}  // namespace
