// The client of hosted sessions: against a real host, and against fake hosts
// that answer what a test tells them to (nothing, a refusal, lines that do
// not read, a host of another user).
#include "pty/client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "pty/line_reader.h"
#include "pty/pipe_name.h"
#include "pty/session_files.h"
#include "support/fake_host.h"
#include "support/pty_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeHost;
using testing_support::ForeignHost;
using testing_support::HostProcess;
using testing_support::PtyEnv;

namespace {

constexpr uid_t kNobody = 65534;

class PtyClient : public ::testing::Test {
protected:
    PtyEnv env;
};

// Uses a real host running /bin/cat, so every reply comes from the real host and the screen shows
// the terminal's echo followed by cat's copy.
TEST_F(PtyClient, DrivesARealHost) {
    env.write_spec("t1", "/bin/cat");
    HostProcess host(env, "t1");
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();

    // info must agree with the record the host wrote at start: the same child pid and start time,
    // with the child's terminal named relative to /dev.
    auto info = pty::info("t1");
    ASSERT_TRUE(info.ok()) << info.error().full_text();
    EXPECT_EQ(info->child_pid, host.session().child_pid);
    EXPECT_EQ(info->child_start, host.session().child_start);
    EXPECT_TRUE(info->alive);
    ASSERT_TRUE(info->child_tty.has_value());
    EXPECT_TRUE(info->child_tty->starts_with("pts/"));

    // send_key sends "k" as raw bytes; type_text then sends "ey\nin" as text followed by Enter.
    // The expected screen shows the newline inside the text as a space, so the echo and cat's copy
    // each read "key in".
    ASSERT_TRUE(pty::send_key("t1", "k").ok());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty::type_text("t1", "ey\nin").ok());
    // The check only bounds type_text from below: the call takes at least half a second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    std::string screen;
    // Polls the screen for about 2 s (200 tries, 10 ms apart), because cat's copy arrives after
    // the echo.
    for (int i = 0; i < 200 && screen != "key in\nkey in"; ++i) {
        screen = pty::screen("t1").value();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(screen, "key in\nkey in");

    // Before any output stream is open, the host lists no clients.
    EXPECT_EQ(pty::client_pids("t1").value(), std::vector<std::uint32_t>{});
    {
        // An output stream counts as a client only once its ok reply has arrived. It stops
        // counting when `out` closes at the end of this block.
        auto out = pty::connect("t1");
        ASSERT_TRUE(out.ok());
        ASSERT_TRUE(out->write_all("{\"op\":\"output\"}\n").ok());
        pty::LineReader reader(*out);
        EXPECT_EQ(reader.read_line().value(), "{\"ok\":true}");
        EXPECT_EQ(pty::client_pids("t1").value(),
                  std::vector<std::uint32_t>{static_cast<std::uint32_t>(getpid())});
    }

    // request sends a Sorted JSON object. The host matches op case-sensitively, so "Info" is
    // unknown, and the error text is the host's own message.
    auto resized = pty::request("t1", pv::json::Sorted{{"op", "resize"}, {"cols", 80}, {"rows", 24}});
    ASSERT_TRUE(resized.ok());
    auto unknown = pty::request("t1", pv::json::Sorted{{"op", "Info"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().full_text(), "unknown request");

    // session_files reads the records in the pty folder, checked against /proc. The one live
    // record carries the host's pid.
    auto listed = pty::session_files(env.pty_dir(), "/proc");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].host_pid, static_cast<std::uint32_t>(host.pid()));

    // After stop, the host exits 0. Its socket is gone, so info fails quickly with the socket's
    // ENOENT text, and no record is left to list.
    ASSERT_TRUE(pty::request("t1", pv::json::Sorted{{"op", "stop"}}).ok());
    EXPECT_EQ(host.wait_exit(), 0);
    start = std::chrono::steady_clock::now();
    auto ended = pty::info("t1");
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().full_text(), "the session has ended: No such file or directory");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(pty::session_files(env.pty_dir(), "/proc").empty());
}

// Each row gets a fake host that gives one scripted reply to an info request. Replies that can't
// be read, or that lack a true "ok", become errors.
TEST_F(PtyClient, RepliesThatDoNotServe) {
    struct Row {
        const char* name;
        std::string reply;
        std::string error;  // the whole text; a prefix when it ends in "..."
    };
    const Row rows[] = {
        {"reply-1.1 closed without a reply", "", "the session didn't answer: ..."},
        {"reply-1.2 not JSON", "hello\n", "the session didn't answer: ..."},
        {"reply-1.3 refused without a message", "{\"ok\":false}\n", "the session refused"},
        {"reply-1.4 unknown request", "{\"message\":\"unknown request\",\"ok\":false}\n", "unknown request"},
        {"reply-1.5 message not a text", "{\"message\":5,\"ok\":false}\n", "the session refused"},
        {"reply-1.6 ok not the boolean true", "{\"ok\":1}\n", "the session refused"},
        {"reply-1.7 no ok", "{\"screen\":\"x\"}\n", "the session refused"},
        {"reply-1.8 not UTF-8", "{\"ok\":true,\"screen\":\"\xff\"}\n", "stream did not contain valid UTF-8"},
        {"reply-1.9 not an object", "[true]\n", "the session refused"},
    };
    // A fresh FakeHost per row, so each row's reply is the only one the client can get.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHost fake("f1", {row.reply});
        auto got = pty::request("f1", pv::json::Sorted{{"op", "info"}});
        ASSERT_FALSE(got.ok());
        const std::string text = got.error().full_text();
        if (row.error.ends_with("..."))
            EXPECT_TRUE(text.starts_with(row.error.substr(0, row.error.size() - 3))) << text;
        else
            EXPECT_EQ(text, row.error);
    }
}

// The fake host answers the calls in the order listed, one reply per request.
TEST_F(PtyClient, ReadsTheReplies) {
    FakeHost fake("f1", {
                            "{\"ok\":true}\n",
                            "{\"ok\":true,\"screen\":7}\n",
                            "{\"ok\":true,\"pids\":[12,-1,3.5,7,4294967297,\"8\"]}\n",
                            "{\"ok\":true,\"pids\":{}}\n",
                            "{\"childPid\":1,\"ok\":true}\n",
                            "{\"alive\":false,\"childPid\":1,\"childStart\":2,\"extra\":[],\"ok\":true}\n",
                            "{\"ok\":true}\n",
                        });
    EXPECT_EQ(pty::screen("f1").value(), "");  // no screen in the reply
    EXPECT_EQ(pty::screen("f1").value(), "");  // not a text
    // client_pids keeps only the array entries that are whole numbers. -1, 3.5 and "8" are
    // dropped, while 4294967297 (2^32 + 1) comes back as 1 in the 32-bit result, giving {12, 7,
    // 1}.
    EXPECT_EQ(pty::client_pids("f1").value(), (std::vector<std::uint32_t>{12, 7, 1}));
    EXPECT_EQ(pty::client_pids("f1").value(), std::vector<std::uint32_t>{});
    // info needs childPid and childStart. One missing field fails the whole reply, while an
    // unknown field such as "extra" is ignored.
    auto partial = pty::info("f1");
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error().full_text(), "missing field `childStart`");
    auto info = pty::info("f1");
    ASSERT_TRUE(info.ok()) << info.error().full_text();
    EXPECT_FALSE(info->alive);
    // A reply without childTty leaves child_tty empty instead of failing.
    EXPECT_EQ(info->child_tty, std::nullopt);
    ASSERT_TRUE(pty::send_key("f1", "\x1b").ok());
    // Requests go out compact, keys in ascending order.
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{
                                "{\"op\":\"capture\"}",
                                "{\"op\":\"capture\"}",
                                "{\"op\":\"clients\"}",
                                "{\"op\":\"clients\"}",
                                "{\"op\":\"info\"}",
                                "{\"op\":\"info\"}",
                                "{\"bytes\":\"\\u001b\",\"op\":\"key\"}",
                            }));
}

// type_text sends the text as one text request, then Enter as a separate key request. A failure on
// the second request is reported with the host's message in brackets.
TEST_F(PtyClient, EnterThatFailsAfterTheText) {
    FakeHost fake("f1", {"{\"ok\":true}\n", "{\"message\":\"boom\",\"ok\":false}\n"});
    auto typed = pty::type_text("f1", "a\rb");
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error().full_text(), "the text went in but Enter didn't (boom)");
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"{\"op\":\"text\",\"text\":\"a\\rb\"}",
                                                      "{\"bytes\":\"\\r\",\"op\":\"key\"}"}));

    // This fake host has only one reply, so the Enter request finds no session. Its "has ended"
    // error is wrapped the same way.
    FakeHost gone_after("f2", {"{\"ok\":true}\n"});
    typed = pty::type_text("f2", "x");
    ASSERT_FALSE(typed.ok());
    EXPECT_TRUE(
        typed.error().full_text().starts_with("the text went in but Enter didn't (the session has ended: "))
        << typed.error().full_text();
}

// An invalid name fails before any socket is touched, in both connect and info.
TEST_F(PtyClient, SessionsThatCannotBeReached) {
    // client-2.1 a name that breaks the rule: nothing is touched
    for (const char* name : {"", "a_b", "a b", "\xc3\xa9", "../x"}) {
        SCOPED_TRACE(name);
        auto c = pty::connect(name);
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.error().full_text(), "invalid session name");
        EXPECT_EQ(pty::info(name).error().full_text(), "invalid session name");
    }

    // client-2.2 no host
    auto none = pty::info("nobody");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().full_text(), "the session has ended: No such file or directory");

    // client-2.3 a socket left by a host that died
    ASSERT_TRUE(platform::ensure_socket_dir(env.socket_dir()).ok());
    // Binds a socket file without listening and closes it, leaving the path behind. Connecting to
    // it then gives ECONNREFUSED, which the client reports as an ended session.
    int raw = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and strncpy copies at most one byte less than the buffer, so sun_path stays
    // terminated.
    std::strncpy(addr.sun_path, pty::pipe_path("dead").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(raw);
    auto dead = pty::info("dead");
    ASSERT_FALSE(dead.ok());
    EXPECT_EQ(dead.error().full_text(), "the session has ended: Connection refused");

    // client-2.4 a host of another user: bound as root, listening as nobody
    ForeignHost theirs("theirs", kNobody);
    ASSERT_TRUE(theirs.listening());
    auto other = pty::info("theirs");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().full_text(), "The IPC peer belongs to a different user");
    EXPECT_EQ(theirs.finish(), 0);  // it saw us close without a byte
}

}  // namespace
