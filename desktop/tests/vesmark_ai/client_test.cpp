// The ask client against a fake service on 127.0.0.1: the address rule, the
// request's body and headers, the status and code tables of the error body,
// the event stream's edge cases and the deadline.
#include "vesmark_ai/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "vesmark_ai/fake_ai_service.h"

namespace {

using model::AskError;
using test::FakeAiService;
using test::FakeReply;
using vesmark_ai::AskEvent;
using vesmark_ai::AskRequest;
using vesmark_ai::Flow;

// Indexed by the numeric value of AskError::Kind, so these names must stay in the enum's order.
constexpr const char* kKindNames[] = {"SignIn",      "RateLimited",      "Failed",
                                      "Unavailable", "BadRequest",       "Cancelled",
                                      "KeyRejected", "ModelUnavailable", "ProviderFailed"};

// Turns an outcome into "ok" or "Kind: display text", for example "Failed: boom", so each row can
// state its expected outcome as one string.
std::string outcome_text(const std::optional<AskError>& e) {
    if (!e) return "ok";
    return std::string(kKindNames[static_cast<int>(e->kind)]) + ": " + e->display();
}

// Turns each event variant into a tagged string. Guidance JSON is sorted and compacted so that key
// order in the stream can't change the result, and a missing goal id prints "-".
std::string event_text(const AskEvent& event) {
    if (const auto* t = std::get_if<vesmark_ai::TextPiece>(&event)) return "text:" + t->text;
    if (const auto* v = std::get_if<vesmark_ai::Via>(&event)) return "via:" + v->text;
    if (const auto* g = std::get_if<vesmark_ai::Guidance>(&event))
        return "guidance:" + pv::json::compact(pv::json::to_sorted(g->guidance)) +
               " goal:" + g->goal_id.value_or("-");
    // Every other alternative has been tested above, so this one must be a TaskSuggestion;
    // std::get throws if the variant holds anything else.
    const auto& t = std::get<vesmark_ai::TaskSuggestion>(event);
    return "task:" + t.prompt + "|" + t.agent + "|" + t.project + "|" + t.to;
}

// The outcome is nullopt on success; events keep the order in which the receiver got them.
struct Asked {
    std::optional<AskError> outcome;
    std::vector<std::string> events;
};

// Asks once; the receiver answers Stop at the event numbered `stop_at` (from 0).
Asked ask_fake(const FakeAiService& fake, const AskRequest& request,
               const std::optional<model::OwnKey>& key = {}, int stop_at = -1,
               std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    Asked out;
    // The deadline defaults to 20 seconds; the two deadline tests shorten it to 500 ms.
    vesmark_ai::AskOptions options{fake.base_url(), deadline};
    out.outcome = vesmark_ai::ask(
        request, "tok-1", key,
        [&](const AskEvent& e) {
            out.events.push_back(event_text(e));
            // The default stop_at of -1 never matches an index, so the whole stream passes. With
            // stop_at 0, the first event is still recorded and then Stop is returned.
            return static_cast<int>(out.events.size()) - 1 == stop_at ? Flow::Stop : Flow::Continue;
        },
        options);
    return out;
}

AskRequest question(std::string q) {
    AskRequest r;
    r.question = std::move(q);
    return r;
}

// Builds one server-sent-events data line. A successful stream needs kDone; without it the answer
// counts as cut short.
std::string data(const std::string& json) { return "data: " + json + "\n"; }
const std::string kDone = data(R"({"type":"done"})");

// [SECTION] The address

TEST(AskClient, RefusedAddressesSendNothing) {
    // The fake is kept running so that a refused address could reach it; asks() staying empty
    // proves that nothing was sent.
    FakeAiService fake;
    ASSERT_TRUE(fake.running());
    struct Row {
        const char* name;
        std::string url;
        const char* detail;
    };
    const std::string port = std::to_string(fake.port());
    // Rows: no address, a scheme other than http, plain http to another host, and http to this
    // computer with user details. Each is refused before any connection is made.
    const Row rows[] = {
        {"unset", "", "the address of Vesmark's AI service isn't set (PYRVANE_AI_URL)"},
        {"not http", "ftp://127.0.0.1:" + port,
         "the address of Vesmark's AI service must use https, or http to this computer only"},
        {"plain http off this computer", "http://example.com",
         "the address of Vesmark's AI service must use https, or http to this computer only"},
        {"user details", "http://user:pw@127.0.0.1:" + port,
         "the address of Vesmark's AI service must use https, or http to this computer only"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto e = vesmark_ai::ask(
            question("hi"), "t", {}, [](const AskEvent&) { return Flow::Continue; },
            vesmark_ai::AskOptions{row.url});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, AskError::Kind::Failed);
        EXPECT_EQ(e->text, std::string("Couldn't reach Vesmark: ") + row.detail);
    }
    EXPECT_TRUE(fake.asks().empty());
}

// A CR LF in the own key, or an LF in the sign-in token, would split a header in two; both must
// fail before anything is sent.
TEST(AskClient, LineBreaksInHeadersSendNothing) {
    FakeAiService fake;
    AskRequest r = question("q");
    r.use_own_key = true;
    const model::OwnKey broken{model::Provider::OpenAi, "sk-1\r\nX-Other: 1", ""};
    struct Row {
        const char* name;
        std::string token;
        std::optional<model::OwnKey> key;
    };
    const Row rows[] = {{"key", "tok", broken}, {"token", "tok\nX: 1", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto e = vesmark_ai::ask(
            r, row.token, row.key, [](const AskEvent&) { return Flow::Continue; },
            vesmark_ai::AskOptions{fake.base_url()});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, "Couldn't reach Vesmark: the sign-in token or the own AI key holds a line break");
    }
    EXPECT_TRUE(fake.asks().empty());
}

// The fake is destroyed when the block ends, so the port is known but nothing listens on it any
// more.
TEST(AskClient, NoServiceAtTheAddressCannotBeReached) {
    int port = 0;
    {
        FakeAiService gone;
        port = gone.port();
    }
    auto e = vesmark_ai::ask(
        question("hi"), "t", {}, [](const AskEvent&) { return Flow::Continue; },
        vesmark_ai::AskOptions{"http://127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, AskError::Kind::Failed);
    EXPECT_TRUE(e->text.starts_with("Couldn't reach Vesmark: ")) << e->text;
}

// [SECTION] The request

TEST(AskClient, MinimalBodyAndPath) {
    FakeAiService fake;
    fake.reply({200, {kDone}});
    auto base = fake.base_url() + "/";  // a trailing slash is not doubled
    auto e = vesmark_ai::ask(
        question("hi"), "tok-1", {}, [](const AskEvent&) { return Flow::Continue; },
        vesmark_ai::AskOptions{base});
    EXPECT_EQ(outcome_text(e), "ok");
    const auto asks = fake.asks();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].path, "/api/pyrvane/ask");
    // Keys come out sorted and history is sent as an empty array. Optional fields such as context,
    // image and mode are left out entirely when not given.
    EXPECT_EQ(asks[0].body,
              R"({"client":{"app":"pyrvane","version":"0.6.16"},"history":[],"question":"hi"})");
    EXPECT_EQ(asks[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(asks[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(asks[0].header("Content-Type"), "application/json; charset=utf-8");
    // Without an own key, none of the X-Pyrvane-Byok headers are sent.
    EXPECT_FALSE(asks[0].has_header("X-Pyrvane-Byok-Provider"));
}

TEST(AskClient, FullBodyIsSortedAndCut) {
    FakeAiService fake;
    fake.reply({200, {kDone}});
    AskRequest r = question("q");
    // Seven complete turns, a blank answer and an empty one between them.
    for (int i = 1; i <= 7; ++i) {
        r.history.push_back({"q" + std::to_string(i), "a" + std::to_string(i)});
        // These two turns have a blank answer and an empty one, and both are dropped. That leaves
        // seven complete turns, of which only the last five, q3 to q7, are sent.
        if (i == 5) r.history.push_back({"skipped", " \n\t"});
        if (i == 6) r.history.push_back({"still streaming", ""});
    }
    r.context = "ctx";
    // Image bytes are base64-encoded: "foo" becomes "Zm9v", {'f'} becomes "Zg==" and {'f','o'}
    // becomes "Zm8=".
    r.image = std::vector<std::uint8_t>{'f', 'o', 'o'};
    r.images = {{'f'}, {'f', 'o'}};
    r.mode = "chat";
    // The guidance is sent with its keys sorted, "a" before "z", whatever the order it was parsed
    // in.
    r.guidance = *pv::json::parse(R"({"z":1,"a":[true,null]})");
    ask_fake(fake, r);
    const auto asks = fake.asks();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(
        asks[0].body,
        R"({"client":{"app":"pyrvane","version":"0.6.16"},"context":"ctx","guidance":{"a":[true,null],"z":1},)"
        R"("history":[{"content":"q3","role":"user"},{"content":"a3","role":"assistant"},)"
        R"({"content":"q4","role":"user"},{"content":"a4","role":"assistant"},)"
        R"({"content":"q5","role":"user"},{"content":"a5","role":"assistant"},)"
        R"({"content":"q6","role":"user"},{"content":"a6","role":"assistant"},)"
        R"({"content":"q7","role":"user"},{"content":"a7","role":"assistant"}],)"
        R"("image":"Zm9v","images":["Zg==","Zm8="],"mode":"chat","question":"q"})");
}

TEST(AskClient, ImageAndImagesAndContextAreSentOnlyWhenGiven) {
    struct Row {
        const char* name;
        AskRequest request;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    AskRequest only_image = question("q");
    // An empty image vector still counts as given, so the "image" key is present.
    only_image.image = std::vector<std::uint8_t>{};
    AskRequest only_images = question("q");
    only_images.images = {{1, 2, 3}};
    AskRequest blank_context = question("q");
    // A context of only spaces is sent as it is, unlike the blank answers dropped from history.
    blank_context.context = "  ";
    const Row rows[] = {
        {"image alone", only_image, {"image"}, {"images", "context"}},
        {"images alone", only_images, {"images"}, {"image"}},
        {"a blank context is still sent",
         blank_context,
         {"context"},
         {"image", "images", "mode", "guidance"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeAiService fake;
        fake.reply({200, {kDone}});
        ask_fake(fake, row.request);
        ASSERT_EQ(fake.asks().size(), 1u);
        auto body = pv::json::parse(fake.asks()[0].body);
        ASSERT_TRUE(body.ok());
        for (const auto& key : row.present) EXPECT_TRUE(body->find(key)) << key;
        for (const auto& key : row.absent) EXPECT_FALSE(body->find(key)) << key;
    }
}

TEST(AskClient, TextsAreCutInUtf16UnitsBetweenCharacters) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    struct Row {
        const char* name;
        std::size_t limit;
        std::string text;
        std::string want;
    };
    // Limits count UTF-16 units. 3999 letters plus the two-unit emoji make 4001 units, so the
    // emoji is dropped whole; 3998 plus 2 is exactly 4000, so it stays. é is one unit, so a limit
    // of 3 keeps three of the four.
    const Row rows[] = {
        {"at the limit", 4000, std::string(4000, 'a'), std::string(4000, 'a')},
        {"one over", 4000, std::string(4001, 'a'), std::string(4000, 'a')},
        {"emoji straddling the limit is dropped whole", 4000, std::string(3999, 'a') + emoji,
         std::string(3999, 'a')},
        {"emoji ending at the limit stays", 4000, std::string(3998, 'a') + emoji,
         std::string(3998, 'a') + emoji},
        {"a BMP character counts one", 3, "\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9"},
        {"first character over the limit", 1, emoji + "a", ""},
        {"zero limit", 0, "abc", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(vesmark_ai::truncate_utf16(row.text, row.limit), row.want);
    }

    // The same cuts in the body: question 4000, context 6000, history 8000.
    FakeAiService fake;
    fake.reply({200, {kDone}});
    AskRequest r = question(std::string(3999, 'q') + emoji);
    r.context = std::string(5999, 'c') + emoji;
    // The 9000-character answer is cut to 8000, the same limit as the question in its turn. The
    // one turn becomes two history items, the user's first and then the assistant's.
    r.history = {{std::string(7999, 'h') + emoji, std::string(9000, 'a')}};
    ask_fake(fake, r);
    ASSERT_EQ(fake.asks().size(), 1u);
    auto body = pv::json::parse(fake.asks()[0].body);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body->find("question")->as_string(), std::string(3999, 'q'));
    EXPECT_EQ(body->find("context")->as_string(), std::string(5999, 'c'));
    const auto& history = body->find("history")->items();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].find("content")->as_string(), std::string(7999, 'h'));
    EXPECT_EQ(history[1].find("content")->as_string(), std::string(8000, 'a'));
}

// Only a string value yields text, and an empty string is kept as "". Numbers, null, missing keys,
// and input that isn't an object all give nullopt.
TEST(AskClient, JsonTextField) {
    auto object = *pv::json::parse(R"({"s":"x","n":1,"z":null,"e":""})");
    EXPECT_EQ(vesmark_ai::json_text_field(object, "s"), "x");
    EXPECT_EQ(vesmark_ai::json_text_field(object, "e"), "");
    EXPECT_EQ(vesmark_ai::json_text_field(object, "n"), std::nullopt);
    EXPECT_EQ(vesmark_ai::json_text_field(object, "z"), std::nullopt);
    EXPECT_EQ(vesmark_ai::json_text_field(object, "missing"), std::nullopt);
    EXPECT_EQ(vesmark_ai::json_text_field(*pv::json::parse(R"(["s"])"), "s"), std::nullopt);
}

TEST(AskClient, HeadersInOrder) {
    // The key is sent with its spaces exactly as stored, while the model is trimmed; a model that
    // trims to nothing drops the model header.
    const model::OwnKey spaced{model::Provider::Anthropic, "  sk-ant  ", " claude-x "};
    const model::OwnKey blank_model{model::Provider::OpenRouter, "or-1", "   "};
    struct Row {
        const char* name;
        const model::OwnKey* key;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"no own key", nullptr, {"Authorization: Bearer tok", "Accept: text/event-stream"}},
        {"key as stored, model trimmed",
         &spaced,
         {"Authorization: Bearer tok", "Accept: text/event-stream", "X-Pyrvane-Byok-Provider: anthropic",
          "X-Pyrvane-Byok-Key:   sk-ant  ", "X-Pyrvane-Byok-Model: claude-x"}},
        {"blank model: no model header",
         &blank_model,
         {"Authorization: Bearer tok", "Accept: text/event-stream", "X-Pyrvane-Byok-Provider: openrouter",
          "X-Pyrvane-Byok-Key: or-1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // request_headers returns "Name: value" lines in the order they are sent. Content-Type is
        // not among them, though the fake sees it on the request.
        EXPECT_EQ(vesmark_ai::request_headers("tok", row.key), row.want);
    }
}

// An own key passed to ask is ignored unless the request sets use_own_key.
TEST(AskClient, OwnKeyHeadersOnlyWhenTheRequestUsesTheKey) {
    const model::OwnKey key{model::Provider::OpenAi, "sk-1", "gpt-x"};
    for (bool use : {true, false}) {
        SCOPED_TRACE(use);
        FakeAiService fake;
        fake.reply({200, {kDone}});
        AskRequest r = question("q");
        r.use_own_key = use;
        ask_fake(fake, r, key);
        ASSERT_EQ(fake.asks().size(), 1u);
        const auto seen = fake.asks()[0];
        EXPECT_EQ(seen.has_header("X-Pyrvane-Byok-Provider"), use);
        if (use) {
            EXPECT_EQ(seen.header("X-Pyrvane-Byok-Provider"), "openai");
            EXPECT_EQ(seen.header("X-Pyrvane-Byok-Key"), "sk-1");
            EXPECT_EQ(seen.header("X-Pyrvane-Byok-Model"), "gpt-x");
        }
        EXPECT_EQ(seen.body.find("sk-1"), std::string::npos);  // the key never goes in the body
    }
}

// [SECTION] Error statuses

TEST(AskClient, StatusAndCodeTables) {
    // Builds an error body and leaves out the code or the message when it is empty. For example,
    // error("x", "too big") gives {"error":{"code":"x","message":"too big"}}.
    auto error = [](const std::string& code, const std::string& message) {
        std::string e = "{\"error\":{";
        if (!code.empty()) e += "\"code\":\"" + code + "\"";
        if (!message.empty()) e += std::string(code.empty() ? "" : ",") + "\"message\":\"" + message + "\"";
        return e + "}}";
    };
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string want;
    };
    // A known byok code sets the kind whatever the status, except 404 and 405, which read as
    // Unavailable even with a code. A message replaces the default text everywhere except with
    // 401. A 503 or 500 without a usable message names its status in the default text.
    const Row rows[] = {
        // The code table, whatever the status, with and without a message.
        {"key invalid", 401, error("byok_key_invalid", ""),
         "KeyRejected: Your AI provider didn't accept your key. Check it in Settings."},
        {"key invalid + message", 400, error("byok_key_invalid", "bad key"), "KeyRejected: bad key"},
        {"provider failed", 502, error("byok_provider_failed", ""),
         "ProviderFailed: Your AI provider didn't answer. Try again, or ask Vesmark's AI instead."},
        {"provider failed + message", 502, error("byok_provider_failed", "down"), "ProviderFailed: down"},
        {"provider limited", 429, error("byok_provider_limited", ""),
         "ProviderFailed: Your AI provider refused the question: its rate limit or billing."},
        {"provider limited + message", 429, error("byok_provider_limited", "billing"),
         "ProviderFailed: billing"},
        {"model unavailable", 400, error("byok_model_unavailable", ""),
         "ModelUnavailable: Your AI provider couldn't use that model. Check the model in Settings."},
        {"model unavailable + message", 400, error("byok_model_unavailable", "no such model"),
         "ModelUnavailable: no such model"},
        // The status table.
        {"401", 401, "", "SignIn: Sign in to Vesmark to ask."},
        {"401 + message (unused)", 401, error("", "expired"), "SignIn: Sign in to Vesmark to ask."},
        {"400", 400, "", "BadRequest: Vesmark's AI couldn't read the request."},
        {"400 + message", 400, error("x", "too big"), "BadRequest: too big"},
        {"429", 429, error("", ""), "RateLimited: Too many questions for now. Try again in a minute."},
        {"429 + message", 429, error("", "slow down"), "RateLimited: slow down"},
        {"503 without a body", 503, "",
         "Failed: Vesmark's AI isn't available right now (503). Try again soon."},
        {"500 + message", 500, error("", "oops"), "Failed: oops"},
        {"404 whatever the body", 404, error("byok_key_invalid", "x"),
         "Unavailable: Vesmark's AI isn't available right now."},
        {"405", 405, "", "Unavailable: Vesmark's AI isn't available right now."},
        // Bodies that do not read count as null.
        {"body not JSON", 400, "<html>", "BadRequest: Vesmark's AI couldn't read the request."},
        {"error not an object", 429, R"({"error":"slow"})",
         "RateLimited: Too many questions for now. Try again in a minute."},
        {"code and message of other types", 500, R"({"error":{"code":1,"message":2}})",
         "Failed: Vesmark's AI isn't available right now (500). Try again soon."},
        // Only the first 64,000 bytes are read.
        {"64,000 bytes read", 500, error("", "kept") + std::string(70'000, ' '), "Failed: kept"},
        {"message past 64,000 bytes", 500, error("", std::string(70'000, 'm')),
         "Failed: Vesmark's AI isn't available right now (500). Try again soon."},
    };
    // A single fake serves every row, and reply sets its answer before each ask. No error status
    // may deliver any events.
    FakeAiService fake;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.reply({row.status, {}, row.body});
        Asked a = ask_fake(fake, question("q"));
        EXPECT_EQ(outcome_text(a.outcome), row.want);
        EXPECT_TRUE(a.events.empty());
    }
}

// [SECTION] The event stream

TEST(AskClient, StreamEdges) {
    // Each delta carries 1 MiB of text. The first three fit under the 4 MiB limit and reach the
    // receiver; the fourth breaks the limit, so the stream fails before done.
    const std::string big_delta = data(R"({"type":"delta","text":")" + std::string(1 << 20, 'x') + "\"}");
    // own_key sends the request with the provider key declared below, whose provider name comes
    // back as a via event. stop_at is the event index at which the receiver answers Stop.
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> events;
        std::string outcome;
        bool own_key = false;
        int stop_at = -1;
    };
    // These lines are skipped: lines that aren't data with a JSON object, unknown or non-string
    // types, and deltas without string text. Nothing after an error event is read, a stream that
    // ends without done fails, and done on a last line without a line feed still counts.
    const Row rows[] = {
        {"data with and without a blank",
         {"data:{\"type\":\"delta\",\"text\":\"a\"}\n", "data:   {\"type\":\"delta\",\"text\":\"b\"}  \n",
          kDone},
         {"text:a", "text:b"},
         "ok"},
        {"CRLF lines",
         {"data: {\"type\":\"delta\",\"text\":\"a\"}\r\n\r\n", "data: {\"type\":\"done\"}\r\n"},
         {"text:a"},
         "ok"},
        {"a line split across chunks",
         {"data: {\"type\":\"del", "ta\",\"text\":\"\u00e9", "\"}\n" + kDone},
         {"text:\u00e9"},
         "ok"},
        {"skipped lines",
         {"\n", ": comment\n", "event: delta\n", "data\n", "data:\n", "data: hello\n", "data: [1,2\n",
          data(R"({"text":"no type"})"), data(R"({"type":5})"), data(R"({"type":"ping"})"),
          data(R"({"type":"delta","text":7})"), data(R"({"type":"delta"})"), "id: 4\n",
          data(R"({"type":"delta","text":"kept"})"), kDone},
         {"text:kept"},
         "ok"},
        {"error event with a message",
         {data(R"({"type":"delta","text":"a"})"), data(R"({"type":"error","message":"boom"})"),
          data(R"({"type":"delta","text":"late"})")},
         {"text:a"},
         "Failed: boom"},
        {"error event without a message",
         {data(R"({"type":"error","message":3})")},
         {},
         "Failed: Vesmark's AI stopped answering."},
        {"error event with a blank message (nothing to show)",
         {data(R"({"type":"error","message":" "})")},
         {},
         "Failed: Vesmark's AI stopped answering."},
        {"taskError beside guidance",
         {data(R"({"type":"done","taskError":"no agent","guidance":{"x":1}})")},
         {},
         "Failed: no agent"},
        {"guidance and task",
         {data(
             R"({"type":"done","guidance":null,"goalId":"g1","task":{"prompt":" fix it ","agent":"codex","project":7,"to":"bob"}})")},
         {"guidance:null goal:g1", "task: fix it |codex||bob"},
         "ok"},
        {"guidance with a goal id of another type",
         {data(R"({"type":"done","guidance":[1],"goalId":2})")},
         {"guidance:[1] goal:-"},
         "ok"},
        {"a blank task prompt", {data(R"({"type":"done","task":{"prompt":" \n "}})")}, {}, "ok"},
        {"a task that is not an object", {data(R"({"type":"done","task":"fix"})")}, {}, "ok"},
        {"closed without done",
         {data(R"({"type":"delta","text":"a"})")},
         {"text:a"},
         "Failed: Vesmark's answer stopped before it finished. Try again."},
        {"done on a last line without a line feed", {"data: {\"type\":\"done\"}"}, {}, "ok"},
        {"empty stream", {}, {}, "Failed: Vesmark's answer stopped before it finished. Try again."},
        {"over 4 MiB",
         {big_delta, big_delta, big_delta, big_delta, big_delta, kDone},
         {"text:" + std::string(1 << 20, 'x'), "text:" + std::string(1 << 20, 'x'),
          "text:" + std::string(1 << 20, 'x')},
         "Failed: Vesmark's answer was cut off: the answer is larger than 4 MiB"},
        {"a non-UTF-8 line",
         {data(R"({"type":"delta","text":"a"})"), "data: {\"type\":\"delta\",\"text\":\"\xff\"}\n", kDone},
         {"text:a"},
         "Failed: Vesmark's answer was cut off: a line of the answer is not valid UTF-8"},
        {"byok start without a key", {data(R"({"type":"start","tier":"byok"})"), kDone}, {}, "ok"},
        {"byok start with a key",
         {data(R"({"type":"start","tier":"byok"})"), kDone},
         {"via:Anthropic"},
         "ok",
         true},
        {"other tier with a key", {data(R"({"type":"start","tier":"free"})"), kDone}, {}, "ok", true},
        {"false flag at the first text",
         {data(R"({"type":"delta","text":"a"})"), data(R"({"type":"delta","text":"b"})"), kDone},
         {"text:a"},
         "Cancelled: Cancelled.",
         false,
         0},
        {"false flag at the provider",
         {data(R"({"type":"start","tier":"byok"})"), kDone},
         {"via:Anthropic"},
         "Cancelled: Cancelled.",
         true,
         0},
        {"false flag at guidance changes nothing",
         {data(R"({"type":"done","guidance":1,"task":{"prompt":"p"}})")},
         {"guidance:1 goal:-", "task:p|||"},
         "ok",
         false,
         0},
    };
    // Answering Stop at a delta or at the via event ends in Cancelled. Stop answered at guidance
    // or a task in the done event is ignored, and both events still arrive.
    const model::OwnKey key{model::Provider::Anthropic, "sk", ""};
    FakeAiService fake;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.reply({200, row.pieces});
        AskRequest r = question("q");
        r.use_own_key = row.own_key;
        // The key is passed only when the row asks for it, so a byok start without a key yields no
        // via event.
        Asked a = ask_fake(fake, r, row.own_key ? std::optional(key) : std::nullopt, row.stop_at);
        EXPECT_EQ(outcome_text(a.outcome), row.outcome);
        EXPECT_EQ(a.events, row.events);
    }
}

// Each é is one UTF-16 unit but two UTF-8 bytes. The cut to 4000 units therefore keeps exactly the
// first 8000 bytes of the prompt.
TEST(AskClient, TaskPromptIsCutTo4000Characters) {
    FakeAiService fake;
    std::string prompt;
    for (int i = 0; i < 4001; ++i) prompt += "\u00e9";
    fake.reply({200, {data(R"({"type":"done","task":{"prompt":")" + prompt + "\"}}")}});
    Asked a = ask_fake(fake, question("q"));
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0], "task:" + prompt.substr(0, 8000) + "|||");
}

TEST(AskClient, StallingServerIsCutOffAtTheDeadline) {
    FakeAiService fake;
    // The stalled stream is reported as a cut-off answer once the 500 ms deadline passes, and the
    // delta already delivered is kept.
    fake.reply({200, {data(R"({"type":"delta","text":"a"})")}, {}, false, true});
    Asked a = ask_fake(fake, question("q"), {}, -1, std::chrono::milliseconds(500));
    ASSERT_TRUE(a.outcome);
    EXPECT_EQ(a.outcome->kind, AskError::Kind::Failed);
    EXPECT_TRUE(a.outcome->text.starts_with("Vesmark's answer was cut off: ")) << a.outcome->text;
    EXPECT_EQ(a.events, std::vector<std::string>{"text:a"});
}

TEST(AskClient, NoStatusBeforeTheDeadlineCannotBeReached) {
    FakeAiService fake;
    // Here no status arrives within 500 ms, which reads as a service that can't be reached rather
    // than as a cut-off answer.
    fake.reply({200, {kDone}, {}, true, false});
    Asked a = ask_fake(fake, question("q"), {}, -1, std::chrono::milliseconds(500));
    ASSERT_TRUE(a.outcome);
    EXPECT_EQ(a.outcome->kind, AskError::Kind::Failed);
    EXPECT_TRUE(a.outcome->text.starts_with("Couldn't reach Vesmark: ")) << a.outcome->text;
}

}  // namespace
