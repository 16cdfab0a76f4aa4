// The single-instance socket: its name, the word one connection carries, the
// server against raw clients, and the client against a full queue, a stale
// socket, no server at all, a killed server's leftover and a server that
// holds the name but does not listen yet.
#include "os/single_instance/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "os/single_instance/server.h"
#include "support/programs.h"

namespace {

using desktop_test::TempDir;
using desktop_test::wait_until;
namespace fs = std::filesystem;

constexpr std::string_view kName = "Pyrvane-test";

// A server on its own thread that records what it posts; stopped (and
// joined) when it goes out of scope.
class RecordingServer {
public:
    explicit RecordingServer(const fs::path& dir) : dir_(dir) {
        auto listener = os::listen_for_activations(dir_, kName, posts());
        if (!listener.ok()) {
            error_ = listener.error().full_text();
            return;
        }
        listener_.emplace(std::move(listener).value());
        thread_ = std::thread([this] {
            os::serve_activations(*listener_, posts());
            done_ = true;
        });
    }
    ~RecordingServer() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        // Wakes the loop: this client's post fails and ends it (unless a
        // client still being read fails its post first).
        while (!done_) {
            // A plain connection: a start would wait for a listener that
            // holds its name but no longer takes clients.
            if (auto stop = platform::LocalStream::connect(platform::socket_path(dir_, kName),
                                                           std::chrono::milliseconds(0));
                stop.ok())
                (void)stop->write_all("stop");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        thread_.join();
    }

    std::vector<std::string> words() {
        std::lock_guard lock(mu_);
        return words_;
    }
    std::vector<std::string> notices() {
        std::lock_guard lock(mu_);
        return notices_;
    }
    bool listening() const { return listener_.has_value(); }
    const std::string& error() const { return error_; }

    // Waits for the next word after the `seen` first ones.
    std::optional<std::string> word_after(std::size_t seen) {
        if (!wait_until([&] { return words().size() > seen; })) return std::nullopt;
        return words()[seen];
    }

private:
    os::PipeServerPosts posts() {
        return {[this](std::string word) {
                    if (stopping_) return false;
                    std::lock_guard lock(mu_);
                    words_.push_back(std::move(word));
                    return true;
                },
                [this](std::string text) {
                    std::lock_guard lock(mu_);
                    notices_.push_back(std::move(text));
                }};
    }

    fs::path dir_;
    std::mutex mu_;
    std::vector<std::string> words_;
    std::vector<std::string> notices_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> done_{false};
    std::optional<platform::LocalListener> listener_;
    std::string error_;
    std::thread thread_;
};

// A raw client: connects, writes each piece in turn, closes.
void raw_client(const fs::path& dir, const std::vector<std::string>& pieces) {
    auto stream = platform::LocalStream::connect(platform::socket_path(dir, kName));
    ASSERT_TRUE(stream.ok()) << stream.error().full_text();
    for (const auto& piece : pieces) ASSERT_TRUE(stream->write_all(piece).ok());
}

// A socket bound at the path with room for one waiting client, or a socket
// file that nobody listens on (listening = false).
int raw_socket_at(const fs::path& path, bool listening) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    if (listening) {
        EXPECT_EQ(::listen(fd, 0), 0);
    }
    return fd;
}

TEST(PipeName, LettersAndDigitsOfTheUser) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string pipe;
    };
    const Case cases[] = {
        {"space and hyphen", {{"USERNAME", "Jo Doe-2"}}, "Pyrvane-JoDoe2"},
        {"USERNAME wins over USER", {{"USERNAME", "jo"}, {"USER", "root"}}, "Pyrvane-jo"},
        {"login name without USERNAME", {{"USER", "ann.lee_7"}}, "Pyrvane-annlee7"},
        {"empty USERNAME counts as unset", {{"USERNAME", ""}, {"USER", "ci"}}, "Pyrvane-ci"},
        // Letters of any script, and numbers of every kind: an Arabic-Indic
        // digit, a superscript, a Roman numeral. Emoji and marks of
        // punctuation go.
        {"unicode",
         {{"USERNAME", "Zo\u00eb \u03a9\u0663\u00b2\u216b\U0001F642!"}},
         "Pyrvane-Zo\u00eb\u03a9\u0663\u00b2\u216b"},
        {"not UTF-8: nothing appended", {{"USERNAME", "bob\xFF"}, {"USER", "bob"}}, "Pyrvane-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = [&](const char* var) -> const char* {
            auto it = c.env.find(var);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(os::pipe_name(env), c.pipe);
    }
}

TEST(ActivationWord, DecodedTrimmedShowWhenEmpty) {
    struct Case {
        std::string bytes;
        std::string word;
    };
    const Case cases[] = {
        {"", "show"},
        {" \t\r\n", "show"},
        {" new\n", "new"},
        {"settings", "settings"},
        {"newask", "newask"},
        {"\xFFnew", "\xEF\xBF\xBDnew"},  // replaced, then matched as any word
        {"\xC3", "\xEF\xBF\xBD"},        // a cut-off sequence is no white space
    };
    for (const auto& c : cases) EXPECT_EQ(os::activation_word(c.bytes), c.word) << c.bytes;
}

TEST(SingleInstanceServer, RawClientsTable) {
    TempDir dir;
    RecordingServer server(dir.path / "run");
    ASSERT_TRUE(server.listening()) << server.error();
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string word;
    };
    const Case cases[] = {
        {"empty connection", {}, "show"},
        {"spaces and a line feed", {" new\n"}, "new"},
        {"two words on one connection", {"new", "ask"}, "newask"},
        {"600 bytes", {std::string(600, 'a')}, std::string(512, 'a')},
        {"not UTF-8", {"ask\xFE"}, "ask\xEF\xBF\xBD"},
        {"a sequence split across writes", {"caf\xC3", "\xA9"}, "caf\xC3\xA9"},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raw_client(dir.path / "run", c.pieces);
        EXPECT_EQ(server.word_after(seen), c.word);
        ++seen;
    }
    EXPECT_TRUE(server.notices().empty());
}

TEST(SingleInstanceServer, ASilentClientDoesNotHoldBackTheNextWord) {
    TempDir dir;
    RecordingServer server(dir.path / "run");
    ASSERT_TRUE(server.listening()) << server.error();
    auto silent = platform::LocalStream::connect(platform::socket_path(dir.path / "run", kName));
    ASSERT_TRUE(silent.ok());
    // Served beside the silent one: the word comes through first, and the
    // silent client is given up after the read limit (nothing arrived:
    // "show") while it is still open.
    EXPECT_TRUE(os::send_to_running_instance("settings", dir.path / "run", kName));
    EXPECT_EQ(server.word_after(0), "settings");
    EXPECT_EQ(server.word_after(1), "show");
}

TEST(SingleInstanceServer, ThirtyIdleClientsDoNotHoldBackAStart) {
    TempDir dir;
    RecordingServer server(dir.path / "run");
    ASSERT_TRUE(server.listening()) << server.error();
    std::vector<platform::LocalStream> idle;
    for (int i = 0; i < 30; ++i) {
        auto s = platform::LocalStream::connect(platform::socket_path(dir.path / "run", kName));
        ASSERT_TRUE(s.ok()) << s.error().full_text();
        idle.push_back(std::move(s).value());
    }
    const auto offered = std::chrono::steady_clock::now();
    EXPECT_TRUE(os::send_to_running_instance("new", dir.path / "run", kName));
    ASSERT_TRUE(wait_until([&] {
        const auto w = server.words();
        return std::find(w.begin(), w.end(), "new") != w.end();
    }));
    // Each idle client has its own 2 s; none of them waits for another.
    EXPECT_LT(std::chrono::steady_clock::now() - offered, std::chrono::seconds(3));
    // Each idle one is given up as "show".
    EXPECT_TRUE(wait_until([&] { return server.words().size() == 31; }));
    const auto words = server.words();
    EXPECT_EQ(std::count(words.begin(), words.end(), "show"), 30);
}

TEST(SingleInstanceServer, ASecondServerPostsTheNoticeAndEnds) {
    TempDir dir;
    RecordingServer first(dir.path / "run");
    ASSERT_TRUE(first.listening()) << first.error();
    RecordingServer second(dir.path / "run");
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(second.notices(), std::vector<std::string>{std::string(os::kAnotherInstance)});
    // The first one still serves.
    EXPECT_TRUE(os::send_to_running_instance("capture", dir.path / "run", kName));
    EXPECT_EQ(first.word_after(0), "capture");
}

TEST(SingleInstanceClient, NoServerGivesFalseAtOnce) {
    TempDir dir;
    // No folder, then a folder with a socket file that nobody serves (a
    // killed instance's); each answers false on the first try.
    const auto run = dir.path / "run";
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(os::send_to_running_instance("show", run, kName));
    ASSERT_TRUE(platform::ensure_socket_dir(run).ok());
    int stale = raw_socket_at(platform::socket_path(run, kName), false);
    ::close(stale);
    EXPECT_FALSE(os::send_to_running_instance("show", run, kName));
    EXPECT_LT(std::chrono::steady_clock::now() - started, os::kBusyPause * (os::kBusyTries - 1));

    // The next server replaces the stale socket and serves.
    RecordingServer server(run);
    ASSERT_TRUE(server.listening()) << server.error();
    EXPECT_TRUE(os::send_to_running_instance("new", run, kName));
    EXPECT_EQ(server.word_after(0), "new");
}

TEST(SingleInstanceClient, AFullQueueIsTriedTwentyTimes) {
    TempDir dir;
    const auto run = dir.path / "run";
    ASSERT_TRUE(platform::ensure_socket_dir(run).ok());
    const auto path = platform::socket_path(run, kName);
    int listener = raw_socket_at(path, true);
    // Fill the queue.
    std::vector<platform::LocalStream> queued;
    for (int i = 0; i < 8; ++i) {
        auto s = platform::LocalStream::connect(path, std::chrono::milliseconds(0));
        if (!s.ok()) {
            ASSERT_EQ(s.error().sys_errno, EAGAIN) << s.error().full_text();
            break;
        }
        queued.push_back(std::move(s).value());
    }
    ASSERT_FALSE(queued.empty());

    // Nobody makes room: false after all the tries, about a second.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(os::send_to_running_instance("show", run, kName));
    EXPECT_GE(std::chrono::steady_clock::now() - started, os::kBusyPause * (os::kBusyTries - 1));

    // Room is made while it tries: the word is delivered.
    std::atomic<bool> sent{false};
    std::thread offer([&] { sent = os::send_to_running_instance("welcome", run, kName); });
    std::string got;
    for (std::size_t i = 0; i <= queued.size(); ++i) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (i < queued.size()) {
            ::close(fd);
            continue;
        }
        char buf[64];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
    }
    offer.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got, "welcome");
    ::close(listener);
}

// A killed server whose child (between its fork and its exec) still holds
// the listening socket and the name's lock: the socket takes connections
// that nobody will read. A start neither hands its word to it nor claims the
// name until the child lets go; then it is the first.
TEST(SingleInstanceClient, AKilledServersLeftoverIsWaitedOut) {
    TempDir dir;
    const auto run = dir.path / "run";
    int ready[2], hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::close(hold[1]);
        auto listener = platform::LocalListener::listen_first(run, kName);
        if (!listener.ok()) ::_exit(1);
        if (::fork() == 0) {
            // The leftover: holds every descriptor until the test closes `hold`.
            char c = 0;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(hold[0]);
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    ASSERT_EQ(::waitpid(server, nullptr, 0), server);

    std::atomic<int> role{-1};
    std::thread start([&] { role = static_cast<int>(os::hand_over_or_claim("show", run, kName)); });
    EXPECT_FALSE(wait_until([&] { return role != -1; }, std::chrono::seconds(1)));
    ::close(hold[1]);  // the leftover ends
    start.join();
    ASSERT_EQ(role, static_cast<int>(os::StartRole::First));

    // The claim is the server's: it listens with it and takes the next word.
    RecordingServer claimed(run);
    ASSERT_TRUE(claimed.listening()) << claimed.error();
    EXPECT_TRUE(os::send_to_running_instance("settings", run, kName));
    EXPECT_EQ(claimed.word_after(0), "settings");
}

// An instance that holds the name but does not listen yet (still starting):
// a later start waits and hands its word over once it listens.
TEST(SingleInstanceClient, AStartingInstanceIsWaitedFor) {
    TempDir dir;
    const auto run = dir.path / "run";
    auto claim = platform::LocalListener::claim(run, kName);
    ASSERT_TRUE(claim.ok()) << claim.error().full_text();
    std::atomic<int> role{-1};
    std::thread start([&] { role = static_cast<int>(os::hand_over_or_claim("settings", run, kName)); });
    EXPECT_FALSE(wait_until([&] { return role != -1; }, std::chrono::seconds(1)));

    auto listener = platform::LocalListener::listen_claimed(run, kName, std::move(claim).value());
    ASSERT_TRUE(listener.ok()) << listener.error().full_text();
    {
        auto client = listener->accept();
        ASSERT_TRUE(client.ok()) << client.error().full_text();
        EXPECT_EQ(os::read_activation(*client, std::chrono::seconds(10)), "settings");
    }  // closed once read, as the server does: the start takes that as its answer
    start.join();
    EXPECT_EQ(role, static_cast<int>(os::StartRole::Delivered));
}

}  // namespace
