// `bus-post`: the request it sends to the bus's messages endpoint and how the
// answer ends the process, run as the engine program against a loopback fake.
#include <gtest/gtest.h>

#include <string>

#include "bus/post_command.h"
#include "support/fake_bus.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FakeMessages;
using testing_support::Ran;
using testing_support::run_engine;
using testing_support::TempDir;

// Runs the engine's `bus-post` command as a child process against a loopback fake messages server,
// then checks the HTTP request it sent, what it printed and its exit code. Each fixture test gets
// a fresh temp folder and fake. `post` hands the child only the bus address and a fixed token, so
// the Authorization header is predictable. The rows pin the exit-code split: 4xx answers end with
// 3, while 5xx, redirects, no listener and bad input end with 1. kPrefix is the fixed text put in
// front of every message body; one test pins its length at 100 bytes.
constexpr const char* kPrefix =
    "From the person using Pyrvane (reply in your own session: nobody reads this Bus identity's inbox):\n\n";

// The test's own environment holds neither VESMARK_BUS_ADDRESS nor
// VESMARK_BUS_AGENT_TOKEN, so a child gets only those given here.
struct BusPost : testing::Test {
    TempDir tmp;
    FakeMessages bus;

    // The words become the engine's command line. The token is always tok-1, so a `Bearer tok-1`
    // header shows the value came from this environment.
    Ran post(const std::vector<std::string>& words, const std::string& address) {
        return run_engine(words, "", {"VESMARK_BUS_ADDRESS=" + address, "VESMARK_BUS_AGENT_TOKEN=tok-1"});
    }
};

TEST_F(BusPost, SendsTheRequestAndPrintsTheAnswer) {
    const auto file = tmp.write("outgoing-1", "hello \"you\"\nline two");
    bus.answer_with(200, R"({"id":"m-7"})");
    // The address ends in three slashes, yet the path seen below is /v1/messages, so trailing
    // slashes are dropped before the endpoint is appended.
    const Ran ran = post({"bus-post", "pyrvane-codex-1", file.string(), "abc"}, bus.address("///"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The server's answer is printed unchanged, with one newline added.
    EXPECT_EQ(ran.out, "{\"id\":\"m-7\"}\n");
    const auto seen = bus.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v1/messages");
    EXPECT_EQ(seen[0].authorization, "Bearer tok-1");
    EXPECT_EQ(seen[0].content_type, "application/json; charset=utf-8");
    // The body is two-space-indented JSON with its keys in alphabetical order. The message is
    // kPrefix plus the file text, with its quotes and newline escaped, and the key argument `abc`
    // becomes `pyrvane-abc`.
    EXPECT_EQ(seen[0].body, std::string("{\n  \"body\": \"") +
                                "From the person using Pyrvane (reply in your own session: nobody reads this "
                                "Bus identity's inbox):\\n\\nhello \\\"you\\\"\\nline two\",\n"
                                "  \"idempotencyKey\": \"pyrvane-abc\",\n  \"mode\": \"notify\",\n"
                                "  \"to\": \"pyrvane-codex-1\"\n}");
}

TEST_F(BusPost, AnswersEndTheProcess) {
    const auto file = tmp.write("outgoing-2", "hi");
    struct Row {
        const char* name;
        int status;          // the fake's answer; 0: no listener
        int exit;            // bus-post's exit code
        const char* stderr;  // a part of its standard error
    };
    // Status 0 means no listener: that row gets the address of a second fake that is gone before
    // the post. 4xx answers exit 3 with a refusal line; every other failure here exits 1 with an
    // error chain.
    const Row rows[] = {
        {"a refusal", 403, 3, "Vesmark Bus refused the message (403)\n"},
        {"another refusal", 499, 3, "Vesmark Bus refused the message (499)\n"},
        {"a server failure", 503, 1, "Error: posting to Vesmark Bus\n\nCaused by:"},
        {"a redirect is no success", 302, 1, "Error: posting to Vesmark Bus\n\nCaused by:"},
        {"nobody listening", 0, 1, "Error: posting to Vesmark Bus\n\nCaused by:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string address = bus.address();
        if (row.status == 0) {
            // This fake is destroyed at the end of this block, so nothing listens at its address
            // by the time the post runs.
            FakeMessages gone;
            address = gone.address();
        } else {
            bus.answer_with(row.status, "no");
        }
        const Ran ran = post({"bus-post", "a", file.string(), "k"}, address);
        EXPECT_EQ(ran.status, row.exit);
        // Only a substring is matched; the cause text after `Caused by:` is not checked.
        EXPECT_NE(ran.err.find(row.stderr), std::string::npos) << ran.err;
        // No row prints anything on standard output, not even a refused answer's body.
        EXPECT_EQ(ran.out, "");
    }
}

TEST_F(BusPost, BadInputFailsBeforeAnyRequest) {
    const auto good = tmp.write("good", "hi");
    const auto latin1 = tmp.write("latin1", "caf\xe9");
    struct Row {
        const char* name;
        std::vector<std::string> env;
        std::string file;
        const char* stderr;
    };
    const std::string address = "VESMARK_BUS_ADDRESS=" + bus.address();
    // Each row breaks one input. Either missing bus variable gives the same message, and a missing
    // file, a folder, or bytes that are not valid UTF-8 all fail while reading the message.
    const Row rows[] = {
        {"no address",
         {"VESMARK_BUS_AGENT_TOKEN=t"},
         good.string(),
         "Error: run under vesmark-bus agent run\n"},
        {"no token", {address}, good.string(), "Error: run under vesmark-bus agent run\n"},
        {"a missing file",
         {address, "VESMARK_BUS_AGENT_TOKEN=t"},
         (tmp.path() / "nope").string(),
         "Error: reading the message\n\nCaused by:"},
        {"a folder",
         {address, "VESMARK_BUS_AGENT_TOKEN=t"},
         tmp.path().string(),
         "Error: reading the message\n"},
        {"text that is not UTF-8",
         {address, "VESMARK_BUS_AGENT_TOKEN=t"},
         latin1.string(),
         "Error: reading the message\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This calls run_engine directly, so a row can leave out a variable that post would always
        // set.
        const Ran ran = run_engine({"bus-post", "a", row.file, "k"}, "", row.env);
        EXPECT_EQ(ran.status, 1);
        EXPECT_TRUE(ran.err.starts_with(row.stderr)) << ran.err;
    }
    // The fake saw no request at all, so every one of these checks happens before anything is
    // sent.
    EXPECT_TRUE(bus.seen().empty());
}

TEST_F(BusPost, KeysAndEmptyMessages) {
    const auto empty = tmp.write("empty", "");
    // With no key argument and with an empty one, bus-post still succeeds by generating a key.
    const Ran bare = post({"bus-post", "a", empty.string()}, bus.address());
    const Ran blank = post({"bus-post", "a", empty.string(), ""}, bus.address());
    ASSERT_EQ(bare.status, 0) << bare.err;
    ASSERT_EQ(blank.status, 0) << blank.err;
    const auto seen = bus.seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& s : seen) {
        const auto key_at = s.body.find("\"idempotencyKey\": \"");
        ASSERT_NE(key_at, std::string::npos) << s.body;
        // 19 is the length of `"idempotencyKey": "`; the generated key is the 36 characters after
        // it, followed by the closing quote.
        const std::string key = s.body.substr(key_at + 19, 36);
        EXPECT_EQ(s.body.substr(key_at + 19 + 36, 1), "\"") << s.body;
        // Dashes at 8, 13, 18 and 23 and a 4 at 14 match the text form of a random (version 4)
        // UUID, and the key carries no pyrvane- prefix.
        for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(key[i], '-') << key;
        EXPECT_EQ(key[14], '4') << key;
        EXPECT_EQ(key.find("pyrvane"), std::string::npos);
    }
    // Both posts use the same recipient and the same empty file, so the bodies can differ only in
    // their generated keys.
    EXPECT_NE(seen[0].body, seen[1].body);
    EXPECT_EQ(std::string(kPrefix).size(), 100u);
    // An empty file leaves the message as kPrefix alone, closed right after its escaped blank
    // line.
    EXPECT_NE(
        seen[0].body.find("\"body\": \"From the person using Pyrvane (reply in your own session: nobody "
                          "reads this Bus identity's inbox):\\n\\n\","),
        std::string::npos)
        << seen[0].body;
}

TEST(BusPostParts, AddressAndKey) {
    // Any number of trailing slashes is dropped, and none is needed.
    EXPECT_EQ(bus::messages_url("http://h:1///"), "http://h:1/v1/messages");
    EXPECT_EQ(bus::messages_url("http://h:1"), "http://h:1/v1/messages");
    EXPECT_EQ(bus::idempotency_key("abc"), "pyrvane-abc");
    // An empty key is replaced by a generated 36-character one rather than becoming a bare
    // `pyrvane-`.
    EXPECT_EQ(bus::idempotency_key("").size(), 36u);
}

}  // namespace
