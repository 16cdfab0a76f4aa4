// The responder against another implementation of the Noise framework: a
// Python phone (tests/data/mobile/noise_phone.py, on python3-dissononce) plays
// the initiator over a pipe. Both must reach the same handshake hash and keys,
// and transport messages must go both ways with the nonces in step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "mobile/binding.h"
#include "mobile/byte_order.h"
#include "mobile/key_text.h"
#include "mobile/noise.h"
#include "platform/child_starter.h"

namespace {

using mobile::noise::Bytes;

// An absolute path with as_given lookup means no search path decides which interpreter runs.
constexpr const char* kPython = "/usr/bin/python3";  // the system's, which has python3-dissononce
constexpr const char* kHostId = "5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
constexpr const char* kPhoneId = "c0ffee00-1234-4abc-9def-0123456789ab";
// This deadline bounds each receive and the wait for the phone to exit in the destructor.
constexpr auto kReadDeadline = std::chrono::seconds(20);

// The output is lowercase hex, two characters per byte. It hands the prologue to the phone as an
// argument and compares hashes with readable failure output.
std::string hex(std::span<const std::uint8_t> b) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto c : b) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The Python phone, spoken to in length-prefixed records.
class Phone {
public:
    // The script gets the prologue as its argument, so the phone binds its handshake to the same
    // bytes. Duplex streams give one pipe into its input and one from its output.
    explicit Phone(std::span<const std::uint8_t> prologue) {
        platform::ChildOptions o;
        o.program = kPython;
        o.lookup = platform::ChildLookup::as_given;
        o.args = {std::string(PV_TEST_DATA_DIR) + "/mobile/noise_phone.py", hex(prologue)};
        o.streams = platform::ChildStreams::duplex;
        auto started = platform::start_child(o);
        // On failure the test is marked failed but the object is still built, and running() lets
        // the test stop at once.
        if (!started.ok()) {
            ADD_FAILURE() << "cannot start " << kPython << ": " << started.error().full_text();
            return;
        }
        child_ = std::move(started).value();
    }

    ~Phone() {
        // Closing the pipe first lets a phone that is waiting for input see end of file and exit.
        child_.in.reset();  // end of input ends the phone
        if (child_.pid > 0) {
            // It ends by itself once its input closes; a stuck one is killed
            // after the deadline.
            const auto until = std::chrono::steady_clock::now() + kReadDeadline;
            int status = 0;
            // WNOHANG returns 0 while the child lives. Between checks the pidfd is polled for up
            // to 50 ms; without a valid pidfd, poll on no descriptors just waits 50 ms.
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
    }

    bool running() const { return child_.pid > 0; }

    // Each record is a 4-byte big-endian length followed by the bytes. An empty span sends a bare
    // zero length.
    void send(std::span<const std::uint8_t> data) {
        std::uint8_t head[4];
        mobile::put_be32(head, static_cast<std::uint32_t>(data.size()));
        write_all(head);
        write_all(data);
    }

    // The next record, or nothing when the phone ended or the deadline passed.
    std::optional<Bytes> receive() {
        Bytes head(4);
        if (!read_exact(head)) return std::nullopt;
        // A zero length yields an empty record without reading further.
        Bytes data(mobile::get_be32(head.data()));
        if (!read_exact(data)) return std::nullopt;
        return data;
    }

private:
    void write_all(std::span<const std::uint8_t> data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(child_.in.get(), data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // An ASSERT in a void function only returns from write_all. The calling test carries
            // on and fails at its next check.
            ASSERT_GT(n, 0) << "the phone stopped reading";
            done += static_cast<std::size_t>(n);
        }
    }

    // This fills out completely or returns false, and the 20 s deadline starts again on every
    // call.
    bool read_exact(Bytes& out) {
        const auto until = std::chrono::steady_clock::now() + kReadDeadline;
        std::size_t got = 0;
        while (got < out.size()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{child_.out.get(), POLLIN, 0};
            // A poll that times out or is interrupted loops back, and the remaining time, by then
            // at or below zero, ends the read.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            ssize_t n = ::read(child_.out.get(), out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes means the phone closed its output; a partly read record is given up.
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    platform::StartedChild child_;
};

struct Host {
    mobile::noise::Keypair keys;
    // This is filled from binding_input, and both sides use it as the prologue.
    std::array<std::uint8_t, 56> prologue{};
};

// Each call makes a fresh host keypair. The ids are fixed, so only the session number changes the
// prologue.
Host host_for_session(std::uint64_t session) {
    Host h;
    auto kp = mobile::noise::generate_keypair();
    EXPECT_TRUE(kp.ok());
    h.keys.secret = kp->secret;
    h.keys.public_key = kp->public_key;
    auto binding = mobile::host::binding_input(kHostId, kPhoneId, session);
    EXPECT_TRUE(binding.ok());
    h.prologue = *binding;
    return h;
}

TEST(NoiseInterop, HandshakeAndTransportWithAnotherImplementation) {
    Host host = host_for_session(7);
    Phone phone(host.prologue);
    ASSERT_TRUE(phone.running());
    // The phone first sends its own 32-byte static public key, checked after the handshake, and
    // then handshake message 1.
    auto phone_static = phone.receive();
    auto message1 = phone.receive();
    ASSERT_TRUE(phone_static && message1) << "the phone did not start its handshake";
    ASSERT_EQ(phone_static->size(), 32u);

    // The host answers as the responder, with its static secret and the same prologue.
    auto state = mobile::noise::responder(host.keys.secret, host.prologue);
    ASSERT_TRUE(state.ok()) << state.error().full_text();
    auto step1 = mobile::noise::handshake_step(std::move(state).value(), *message1);
    ASSERT_TRUE(step1.ok()) << step1.error().full_text();
    auto* reply = std::get_if<mobile::noise::Reply>(&*step1);
    ASSERT_NE(reply, nullptr);
    // e, the sealed static key and the sealed empty payload.
    EXPECT_EQ(reply->message.size(), 32u + 48u + 16u);
    phone.send(reply->message);

    auto status = phone.receive();
    ASSERT_TRUE(status);
    // After message 2 the phone reports K if it could read it, or a text starting with E if not,
    // and then sends message 3.
    ASSERT_EQ(text_of(*status), "K") << "the phone could not read message 2";
    auto message3 = phone.receive();
    // After message 3 the phone sends its handshake hash and the pairing code it derives from it,
    // so both can be compared with the host's.
    auto phone_hash = phone.receive();
    auto phone_code = phone.receive();
    ASSERT_TRUE(message3 && phone_hash && phone_code);

    auto step2 = mobile::noise::handshake_step(std::move(reply->state), *message3);
    ASSERT_TRUE(step2.ok()) << step2.error().full_text();
    auto* done = std::get_if<mobile::noise::Done>(&*step2);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->remote_static, *phone_static);
    EXPECT_TRUE(mobile::host::keys_equal(done->remote_static, *phone_static));
    // The hashes are compared as hex so that a mismatch prints readably.
    EXPECT_EQ(hex(done->handshake_hash), hex(*phone_hash));
    EXPECT_EQ(mobile::noise::pairing_code(done->handshake_hash), text_of(*phone_code));

    auto& transport = done->transport;
    // Messages of several sizes, the largest the phone can still echo.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{65'514}}) {
        SCOPED_TRACE(size);
        // Every byte equals the size modulo 256, so the messages differ in content as well as
        // length.
        Bytes plain(size, static_cast<std::uint8_t>(size));
        auto sealed = mobile::noise::encrypt(transport, plain);
        ASSERT_TRUE(sealed.ok());
        EXPECT_EQ(sealed->size(), size + 16);
        phone.send(*sealed);
        auto answer = phone.receive();
        ASSERT_TRUE(answer);
        auto opened = mobile::noise::decrypt(transport, *answer);
        ASSERT_TRUE(opened.ok()) << opened.error().full_text();
        Bytes want = bytes_of("echo:");
        want.insert(want.end(), plain.begin(), plain.end());
        EXPECT_EQ(*opened, want);
    }
    // Four messages went each way, so each nonce stands at 4.
    EXPECT_EQ(transport.sending_nonce(), 4u);
    EXPECT_EQ(transport.receiving_nonce(), 4u);

    // Two answers in a row: the second cannot be read before the first (its
    // nonce is one ahead), and the failure leaves the nonce where it was.
    auto twice = mobile::noise::encrypt(transport, bytes_of("twice:x"));
    ASSERT_TRUE(twice.ok());
    phone.send(*twice);
    auto first = phone.receive();
    auto second = phone.receive();
    ASSERT_TRUE(first && second);
    // The second answer was sealed with nonce 5, while the receiver still expects 4.
    auto early = mobile::noise::decrypt(transport, *second);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message, "decrypt failed: authentication failed");
    // The nonce is still 4 after the failed decrypt, so both answers then open in order, numbered
    // by the phone.
    auto one = mobile::noise::decrypt(transport, *first);
    auto two = mobile::noise::decrypt(transport, *second);
    ASSERT_TRUE(one.ok() && two.ok());
    EXPECT_EQ(text_of(*one), "echo1:x");
    EXPECT_EQ(text_of(*two), "echo2:x");

    // A message altered on the way fails to authenticate.
    auto again = mobile::noise::encrypt(transport, bytes_of("last"));
    ASSERT_TRUE(again.ok());
    phone.send(*again);
    auto last = phone.receive();
    ASSERT_TRUE(last);
    (*last)[3] ^= 0x01;
    auto broken = mobile::noise::decrypt(transport, *last);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message, "decrypt failed: authentication failed");
    // An empty record goes to the phone last, before the destructor closes its input.
    phone.send({});
}

// A phone bound to another relay session cannot read message 2, and its
// message 3 fails on the host.
TEST(NoiseInterop, AnotherSessionNumberFailsTheHandshake) {
    Host host = host_for_session(7);
    // other's keypair is never used; only its session-8 prologue goes to the phone.
    Host other = host_for_session(8);
    Phone phone(other.prologue);
    ASSERT_TRUE(phone.running());
    auto phone_static = phone.receive();
    auto message1 = phone.receive();
    ASSERT_TRUE(phone_static && message1);

    auto state = mobile::noise::responder(host.keys.secret, host.prologue);
    ASSERT_TRUE(state.ok());
    auto step1 = mobile::noise::handshake_step(std::move(state).value(), *message1);
    ASSERT_TRUE(step1.ok());
    auto* reply = std::get_if<mobile::noise::Reply>(&*step1);
    ASSERT_NE(reply, nullptr);
    phone.send(reply->message);

    auto status = phone.receive();
    ASSERT_TRUE(status);
    ASSERT_FALSE(status->empty());
    // The phone reports E when message 2 does not decrypt under its prologue.
    EXPECT_EQ(status->front(), 'E') << "the phone read message 2 under another prologue";
    auto message3 = phone.receive();
    ASSERT_TRUE(message3);
    // Message 3, made under the other prologue, fails authentication at the host.
    auto step2 = mobile::noise::handshake_step(std::move(reply->state), *message3);
    ASSERT_FALSE(step2.ok());
    EXPECT_EQ(step2.error().message, "noise handshake failed: authentication failed");
}

}  // namespace
