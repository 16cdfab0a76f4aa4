// The card pipe through real sockets: raw request lines and their replies,
// card operations end to end, and the pipe's one server per support folder.
#include "cards/ipc/card_pipe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "cards/card_store.h"
#include "cards/launch_registry.h"
#include "cards/mcp/process.h"
#include "cards/mcp/tool_calls.h"
#include "cards/service.h"
#include "common/json/reader.h"
#include "mcp/json_rpc.h"
#include "model/card_op.h"

namespace {

namespace fs = std::filesystem;
using pv::json::Sorted;

// Each test gets a fresh folder with the card service opened in it, and one launch admitted there.
// That launch's id and key are read back so that request() can send authenticated lines.
class CardPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The serial is combined with the process id, so every test run by the same process gets
        // its own folder, and with it its own pipe name and socket.
        static int serial = 0;
        dir_ = fs::temp_directory_path() /
               ("pv-pipe-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        // Clears anything left in a folder of the same name before the service is opened there.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sockets_ = dir_ / "sock";
        // The pipe name is derived from dir_. socket() rebuilds the socket path from the same
        // sockets_ folder and the same name, so both ends meet.
        auto opened = cards::open_service(dir_, sockets_, cards::ipc::pipe_name(dir_));
        ASSERT_TRUE(opened.ok()) << opened.error().full_text();
        // The fixture keeps its own handle on the service's store, so tests can read the cards
        // table directly while the pipe serves.
        store_ = *opened;
        // The returned launch id, together with the key later read from dir_ for it, is what
        // request() adds to every request.
        auto cmd = cards::admit_launch_in(*store_, dir_, "/bin/engine", model::AgentKind::Codex, "/w", "t",
                                          std::nullopt);
        ASSERT_TRUE(cmd.has_value());
        launch_ = cmd->launch_id;
        key_ = *cards::read_launch_key(dir_, launch_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path socket() const { return platform::socket_path(sockets_, cards::ipc::pipe_name(dir_)); }

    // Sends the raw bytes, closes our side and gives the whole reply.
    std::string raw(const std::string& bytes, bool close_write = true) {
        // When the connection fails, the failure is recorded and an empty string is returned. Rows
        // expecting an empty reply therefore only pass when the server really closed without
        // answering.
        auto stream = platform::LocalStream::connect(socket());
        EXPECT_TRUE(stream.ok()) << stream.error().full_text();
        if (!stream.ok()) return "";
        (void)stream->write_all(bytes);
        // Closing our write side marks the end of input, so the server can tell that no line feed
        // will follow. Passing false leaves it open.
        if (close_write) stream->shutdown_write();
        std::string reply;
        char buf[4096];
        // Reads until end of stream or a read error. On an error, whatever already arrived is the
        // reply.
        for (;;) {
            auto got = stream->read_some(buf, sizeof buf);
            if (!got.ok() || *got == 0) break;
            reply.append(buf, *got);
        }
        return reply;
    }

    // members is the inside of a JSON object without braces, for example "op":"hello". The launch
    // id and key are added to it before it is sent.
    std::string request(const std::string& members) {
        Sorted req = Sorted::parse("{" + members + "}");
        req["launch"] = launch_;
        req["key"] = key_;
        auto reply = cards::ipc::send_request(req, socket());
        // The reply is compacted from sorted form, which is why expected replies list "card" or
        // "message" before "ok". A failed exchange becomes "error: " followed by the full error
        // chain.
        return reply.ok() ? pv::json::compact(pv::json::to_sorted(*reply))
                          : "error: " + reply.error().full_text();
    }

    fs::path dir_, sockets_;
    std::shared_ptr<cards::CardStore> store_;
    std::string launch_, key_;
};

// Each row sends exact bytes through raw() and compares the exact reply line, line feed included.
// Rows share one service, so their order does not matter for these one-line requests.
TEST_F(CardPipeTest, RawLines) {
    // The request is built by hand so that its byte length is known for the padding below.
    const std::string hello = R"({"launch":")" + launch_ + R"(","key":")" + key_ + R"(","op":"hello"})";
    // Padding after the object up to exactly 65,536 bytes with the line feed.
    const std::string longest =
        hello + std::string(cards::ipc::kMaxRequestBytes - hello.size() - 1, ' ') + "\n";
    // The same refusal covers input one byte over the limit, empty input, and a request with no
    // line feed. A request counts only when its line feed arrives within
    // cards::ipc::kMaxRequestBytes bytes.
    static const char* kCut = R"({"message":"request too long or cut off","ok":false})"
                              "\n";
    // The second-line row shows that only the first line is read and anything after it is ignored.
    const struct {
        const char* name;
        std::string bytes;
        std::string reply;
    } kRows[] = {
        {"hello", hello + "\n", "{\"ok\":true}\n"},
        {"second-line-ignored", hello + "\nrubbish\n", "{\"ok\":true}\n"},
        {"longest", longest, "{\"ok\":true}\n"},
        {"one-byte-more", " " + longest, kCut},
        {"empty", "", kCut},
        {"no-lf", hello, kCut},
        {"lf-only", "\n",
         R"({"message":")" +
             [] {
                 // The expected message comes from the same parser applied to a bare line feed, so
                 // this row follows that parser's wording instead of fixing it here.
                 auto e = model::CardsPipeRequest::from_line("\n");
                 return e.error().full_text();
             }() +
             "\",\"ok\":false}\n"},
        {"non-utf8", "{\"launch\":\"\xff\"}\n",
         R"({"message":"stream did not contain valid UTF-8","ok":false})"
         "\n"},
        {"unknown-launch",
         R"({"launch":"00000000-0000-4000-8000-000000000000","key":")" + key_ +
             R"(","op":"hello"})"
             "\n",
         R"({"message":"not allowed","ok":false})"
         "\n"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raw(row.bytes), row.reply);
    }
}

// The rows run in order against one launch and one store, so later rows depend on earlier ones.
// ask-again repeats the operation id and gets the same card back. stepDone works for "a" only
// after steps defined it. wait sees the cancelled state that cancel set.
TEST_F(CardPipeTest, OperationsEndToEnd) {
    // The card id in each reply equals the operation id that created it, which is why op and card
    // hold the same UUID.
    const std::string op = R"("operationId":"00000000-0000-4000-8000-000000000001")";
    const std::string card = "00000000-0000-4000-8000-000000000001";
    static const struct {
        const char* name;
        std::string members;
        std::string reply;
    } kRows[] = {
        {"hello", R"("op":"hello")", R"({"ok":true})"},
        {"ask", R"("op":"ask",)" + op + R"(,"question":"Q?")", R"({"card":")" + card + R"(","ok":true})"},
        {"ask-again", R"("op":"ask",)" + op + R"(,"question":"Q?")",
         R"({"card":")" + card + R"(","ok":true})"},
        {"status", R"("op":"status","text":"Working")", R"({"ok":true})"},
        {"steps", R"("op":"steps","steps":[{"id":"a","title":"A"}])", R"({"ok":true})"},
        {"stepDone", R"("op":"stepDone","id":"a")", R"({"ok":true})"},
        {"stepDone-none", R"("op":"stepDone","id":"b")",
         R"({"message":"no step with that id; set_steps first","ok":false})"},
        {"cancel", R"("op":"cancel","card":")" + card + "\"", R"({"ok":true})"},
        {"wait-cancelled", R"("op":"wait","card":")" + card + "\"",
         R"({"answer":null,"ok":true,"state":"cancelled"})"},
        {"ack", R"("op":"ack","card":")" + card + "\"", R"({"ok":true})"},
        {"result",
         R"("op":"result","operationId":"00000000-0000-4000-8000-000000000002","summary":"S","outcome":"done")",
         R"({"card":"00000000-0000-4000-8000-000000000002","ok":true})"},
        {"bad-op", R"("op":"dance")", "error"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string got = request(row.members);
        // The sentinel "error" checks only for "ok":false, leaving the message of an unknown op
        // unfixed.
        if (row.reply == "error") {
            EXPECT_NE(got.find(R"("ok":false)"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, row.reply);
        }
    }
}

// A key-file write cut short by a crash leaves its temporary file; the next
// engine serving the cards removes it and keeps every key.
TEST(CardService, StartRemovesUnfinishedKeyFiles) {
    // The folder is named by process id only and cleared first, so a run left over from the same
    // pid does not interfere.
    const fs::path dir = fs::temp_directory_path() / ("pv-keys-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cards" / "keys");
    // The unfinished temporary file sits in cards/keys beside a finished key file. Opening the
    // service must delete the first and leave the second.
    const fs::path tmp = dir / "cards" / "keys" / ".5d2c.0123456789abcdef0123456789abcdef.pyrvane-tmp";
    const fs::path key = dir / "cards" / "keys" / "5d2c";
    std::ofstream(tmp) << "0123";
    std::ofstream(key) << "kept";
    {
        auto opened = cards::open_service(dir, dir / "sock", cards::ipc::pipe_name(dir));
        ASSERT_TRUE(opened.ok()) << opened.error().full_text();
        EXPECT_FALSE(fs::exists(tmp));
        EXPECT_TRUE(fs::exists(key));
    }
    fs::remove_all(dir);
}

TEST_F(CardPipeTest, SecondServerIsRefusedAndClientWithoutServerFails) {
    // The folder already has a server from SetUp, so a second open on the same folder and pipe
    // name is refused. The underlying socket error is kept among the causes.
    auto second = cards::open_service(dir_, sockets_, cards::ipc::pipe_name(dir_));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "another Pyrvane engine is serving cards");
    EXPECT_FALSE(second.error().causes.empty());

    // The path has no listener, so the request fails at connect, before its empty contents matter.
    auto none = cards::ipc::send_request(Sorted::object(), sockets_ / "no-such-pipe");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "Pyrvane isn't running");
}

TEST_F(CardPipeTest, ConnectionsBeyondThirtyTwoAreClosedUnanswered) {
    // 32 clients that say nothing hold every connection thread.
    std::vector<platform::LocalStream> held;
    // Fills every connection place with clients that never write.
    for (int i = 0; i < cards::ipc::kMaxConnections; ++i) {
        auto s = platform::LocalStream::connect(socket());
        ASSERT_TRUE(s.ok());
        held.push_back(std::move(*s));
    }
    // Accepting is asynchronous, so this waits up to 200 × 10 ms = 2 s for the server to count all
    // of them as active.
    for (int i = 0; i < 200 && cards::ipc::active_connections() < cards::ipc::kMaxConnections; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(cards::ipc::active_connections(), cards::ipc::kMaxConnections);
    // The extra connection is closed with no bytes at all, not even a refusal line. Its invalid
    // launch and key are therefore never looked at.
    EXPECT_EQ(raw(R"({"launch":"x","key":"y","op":"hello"})"
                  "\n"),
              "");
    // The client, turned away the same way, says the server did not answer
    // (over the socket's own error), whether its write or its read failed.
    const std::string refused = request(R"("op":"hello")");
    EXPECT_TRUE(refused.starts_with("error: Pyrvane didn't answer: ")) << refused;
    // Once they end, the pipe serves again.
    for (auto& s : held) s.shutdown_write();
    held.clear();
    // Waits up to 2 s for every connection thread to be released before checking that a normal
    // request is served again.
    for (int i = 0; i < 200 && cards::ipc::active_connections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(request(R"("op":"hello")"), R"({"ok":true})");
}

// Connections that never send a line are closed after the line limit and
// give their places back: a real question asked behind 33 of them (32 in
// every place, one closed at once) is stored, answered and handed back.
TEST_F(CardPipeTest, IdleConnectionsGiveTheirPlacesBackToARealAsk) {
    // One more idle client than there are places, so the last one is turned away at once while the
    // others hold every place.
    std::vector<platform::LocalStream> idle;
    for (int i = 0; i < cards::ipc::kMaxConnections + 1; ++i) {
        auto s = platform::LocalStream::connect(socket());
        ASSERT_TRUE(s.ok()) << s.error().full_text();
        idle.push_back(std::move(*s));
    }

    // The context routes the tool call's exchanges over this test's socket with the fixture's
    // launch and key, the same way an agent's tool call would reach the pipe.
    cards::mcp::LaunchContext ctx;
    ctx.launch = launch_;
    ctx.key = key_;
    ctx.exchange = [this](const Sorted& request) { return cards::ipc::send_request(request, socket()); };
    const Sorted args = Sorted::parse(R"({"question":"Deploy now?","options":["Yes","No"]})");
    std::promise<pv::Result<std::string>> result;
    // ask_person blocks until the card is answered. It runs on its own thread and hands its result
    // back through the promise, while this thread plays the person. The stop token lets the
    // jthread's destructor cancel it if the test ends early.
    std::jthread call([&](std::stop_token cancel) {
        result.set_value(cards::mcp::call_tool(ctx, "ask_person", args, cancel));
    });

    // The person answers the card once it is waiting.
    std::string card;
    std::int64_t revision = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the store for up to 20 s for the card in the waiting state. It reads the card's
    // revision as well, because answer_card refuses any revision but the stored one.
    while (card.empty() && std::chrono::steady_clock::now() < deadline) {
        {
            // The store lock is held only inside this block, so it is released before sleeping and
            // the service can write the card meanwhile.
            auto [lock, db] = store_->lock();
            auto q = db.prepare("SELECT id, revision FROM cards WHERE state = 'waiting'");
            ASSERT_TRUE(q.ok());
            if (*q->step()) {
                card = *q->text(0);
                revision = q->int64(1);
            }
        }
        if (card.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(card.empty()) << "the question never reached the store";
    model::CardAnswer answer;
    answer.choice = "Yes";
    ASSERT_TRUE(cards::answer_card(*store_, card, revision, answer, "app").ok());

    auto told = result.get_future();
    // The answer must reach the blocked tool call within 20 s. That is only possible once the idle
    // connections have given their places back.
    ASSERT_EQ(told.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const pv::Result<std::string> text = told.get();
    ASSERT_TRUE(text.ok()) << text.error().full_text();
    EXPECT_EQ(*text, "The person chose: Yes");

    // Every idle connection was closed without a reply.
    for (auto& s : idle) {
        // Each idle client must see its connection end. A read of zero bytes or a read error both
        // mean it was closed without a reply.
        ASSERT_TRUE(s.wait_readable(std::chrono::seconds(10)));
        char byte = 0;
        auto got = s.read_some(&byte, 1);
        EXPECT_TRUE(!got.ok() || *got == 0);
    }
}

// Counts this process's threads as the entries under /proc/self/task, one per thread on Linux.
std::size_t threads_now() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A burst of tool calls in one session, far more than the pipe serves at
// once, and without the resends that could hide a refused connection: every
// call is answered as it would be alone, on a bounded number of threads.
TEST_F(CardPipeTest, ABurstOfToolCallsIsAnsweredWhole) {
    constexpr int kBurst = 300;
    cards::mcp::LaunchContext ctx;
    ctx.launch = launch_;
    ctx.key = key_;
    ctx.exchange = [this](const Sorted& request) { return cards::ipc::send_request(request, socket()); };
    // A zero retry window turns off resending, so a connection the pipe refused shows up as a
    // failed call instead of being retried.
    ctx.retry_for = std::chrono::milliseconds(0);
    // to_mcp feeds the session's input and from_mcp carries its replies. Each is a plain pipe with
    // a read end [0] and a write end [1].
    int to_mcp[2], from_mcp[2];
    ASSERT_EQ(::pipe(to_mcp), 0);
    ASSERT_EQ(::pipe(from_mcp), 0);
    // Taken before the session thread starts, so the bound below counts every thread the session
    // and the pipe add.
    const std::size_t before = threads_now();
    std::thread session([&] { (void)cards::mcp::serve_stdio(ctx, to_mcp[0], from_mcp[1]); });

    // The initialize request has id 0 and goes first, followed by 300 set_status calls with ids 1
    // to 300, one JSON-RPC message per line.
    std::string burst =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n";
    for (int id = 1; id <= kBurst; ++id)
        burst += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                 R"(,"method":"tools/call","params":{"name":"set_status","arguments":{"text":"step )" +
                 std::to_string(id) + R"("}}})" + "\n";
    // Writing happens on its own thread: the burst can be larger than the pipe holds, and a writer
    // blocked on a full pipe must not stop this thread from draining the replies.
    std::thread writer(
        [&] { ASSERT_EQ(::write(to_mcp[1], burst.data(), burst.size()), ssize_t(burst.size())); });

    std::size_t most_threads = 0;
    int answered = 0;
    std::vector<std::string> failures;
    std::string buf;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Stops after all 301 replies or after 60 s, sampling the thread count on every pass,
    // including passes where poll timed out after 100 ms.
    while (answered < kBurst + 1 && std::chrono::steady_clock::now() < deadline) {
        most_threads = std::max(most_threads, threads_now());
        pollfd p{from_mcp[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[65536];
        const ssize_t n = ::read(from_mcp[0], chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        buf.append(chunk, std::size_t(n));
        // Handles each complete line and erases it together with its line feed. A partial line
        // stays in buf until the rest of it arrives.
        for (std::size_t lf; (lf = buf.find('\n')) != std::string::npos; buf.erase(0, lf + 1)) {
            ++answered;
            Sorted reply = Sorted::parse(buf.substr(0, lf));
            // The initialize reply is counted but not checked.
            if (reply["id"] == 0) continue;
            // Each set_status reply must equal the result a single call gets. Any other reply line
            // is kept for the failure message.
            if (pv::json::compact(reply["result"]) !=
                R"({"content":[{"text":"Shown.","type":"text"}],"isError":false})")
                failures.push_back(buf.substr(0, lf));
        }
    }
    // The session is joined only after its input's write end is closed, so it sees the end of its
    // input.
    writer.join();
    ::close(to_mcp[1]);
    session.join();
    ::close(to_mcp[0]);
    ::close(from_mcp[0]);
    ::close(from_mcp[1]);
    EXPECT_EQ(answered, kBurst + 1);
    // The streamed text is evaluated only when the check fails, so front() is read only when
    // failures holds at least one line.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
    // The session's reader and its answering threads, and the pipe's own
    // connection threads (at most two per answering thread: one served, one
    // still closing).
    EXPECT_LE(most_threads, before + 2 + mcp::kLongRequestThreads * 3);
}

TEST_F(CardPipeTest, PipeNameIgnoresLetterCase) {
    // Paths differing only in letter case give the same pipe name. Any name is the fixed prefix
    // followed by 64 characters.
    EXPECT_EQ(cards::ipc::pipe_name("/Home/X"), cards::ipc::pipe_name("/home/x"));
    EXPECT_EQ(cards::ipc::pipe_name("/home/x").size(), std::string("pyrvane-cards-").size() + 64);
}

}  // namespace
