// Model lists: the id check, the readers of the agents' listings, the cache
// and the account catalogue from a fake service on a loopback address.
#include "models/model_list.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "common/allowed_url.h"
#include "harness/access_token.h"
#include "models/catalogue_http.h"
#include "run/http_get.h"
#include "support/env_var.h"

namespace {

using model::AgentKind;
using models::ModelOption;
using Options = std::vector<ModelOption>;
using Clock = std::chrono::steady_clock;

// Each row pairs an id with whether valid_model_id accepts it. The rows pin a 120-byte cap (121
// bytes fail), and refuse an empty id, a leading '-', a blank, non-ASCII bytes, a quote and a
// semicolon, while '/', ':', '[', ']', '~', '@', '+' and '.' pass.
TEST(ValidModelId, Table) {
    struct Row {
        std::string id;
        bool want;
    };
    const Row rows[] = {
        {"gpt-5.1-codex", true},
        {"anthropic/claude:4[1m]~x@y+z", true},
        {std::string(120, 'a'), true},
        {std::string(121, 'a'), false},
        {"", false},
        {"-bad", false},
        {"has blank", false},
        {"caf\xc3\xa9", false},
        {"q\"uote", false},
        {"semi;colon", false},
    };
    for (const Row& row : rows) {
        // The trace labels a failure with the id itself, so the one failing row shows in the
        // report.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(models::valid_model_id(row.id), row.want);
    }
}

TEST(ModelReaders, Codex) {
    // The listing starts with a non-JSON banner line, so the reader must find the JSON after it.
    // Entries whose visibility is not "list" are dropped, and so is "-x", which fails the id
    // check.
    const char* out =
        "banner line\n{\"models\":[{\"slug\":\"c\",\"visibility\":\"list\",\"priority\":5},"
        "{\"slug\":\"d\",\"visibility\":\"list\",\"display_name\":\"D model\"},"
        "{\"slug\":\"a\",\"visibility\":\"list\",\"priority\":1,\"display_name\":\"A\"},"
        "{\"slug\":\"h\",\"visibility\":\"hide\",\"priority\":0},"
        "{\"slug\":\"e\",\"visibility\":\"list\",\"priority\":5},"
        "{\"slug\":\"-x\",\"visibility\":\"list\",\"priority\":0},"
        "{\"slug\":\"big\",\"visibility\":\"list\",\"priority\":18446744073709551615}]}\n";
    // Priorities run ascending (a at 1, then c and e at 5 in input order). Entries after them have
    // no usable priority: d has none, and big's value exceeds the signed 64-bit range. They keep
    // input order. A missing display_name falls back to the slug.
    EXPECT_EQ(models::parse_codex_models(out), (Options{{"a", "A", std::nullopt},
                                                        {"c", "c", std::nullopt},
                                                        {"e", "e", std::nullopt},
                                                        {"d", "D model", std::nullopt},
                                                        {"big", "big", std::nullopt}}));
    // An empty models array and text with no JSON both give an empty list, not an error.
    EXPECT_EQ(models::parse_codex_models("{\"models\":[]} trailing"), Options{});
    EXPECT_EQ(models::parse_codex_models("no json"), Options{});
}

TEST(ModelReaders, OpenCodePiGrok) {
    // Lines are trimmed, and the id splits at its first '/' only, so "or/meta/llama" gets provider
    // "or" and label "meta/llama". A line with no '/' and an id containing a blank are dropped.
    EXPECT_EQ(models::parse_provider_lines("  openai/gpt-5 \nplain\nor/meta/llama\nx/has blank\n"),
              (Options{{"openai/gpt-5", "gpt-5", "openai"}, {"or/meta/llama", "meta/llama", "or"}}));
    // Rows count only after a header reading provider, model, context; "model a b" does not count
    // as one. A row needs at least three cells, and its first two join as provider/model. "short
    // row" has two cells and is dropped; a fourth cell is ignored.
    EXPECT_EQ(models::parse_provider_table("Notice: update\nmodel a b\n  provider  model  context\n"
                                           "anthropic  sonnet  200k\nshort row\nopenai gpt-5 400k yes\n"),
              (Options{{"anthropic/sonnet", "sonnet", "anthropic"}, {"openai/gpt-5", "gpt-5", "openai"}}));
    // Without that header no line counts, even one with three cells.
    EXPECT_EQ(models::parse_provider_table("a b c\n"), Options{});
    // A bullet is "* " or "- " after optional blanks. "*grok-3" lacks the space and is dropped.
    // Text after the id, such as "(default)", is ignored. An empty bullet, an id failing the check
    // and the "Models:" heading give nothing.
    EXPECT_EQ(
        models::parse_bullet_lines("Models:\n   * grok-4 (default)\n*grok-3\n- grok-mini\n* \n* bad\"id\n"),
        (Options{{"grok-4", "grok-4", std::nullopt}, {"grok-mini", "grok-mini", std::nullopt}}));
}

// Kinds with a fixed list answer from it without a fetch, and kinds without one give an empty
// list. Being choosable is separate from having a list: one kind with an empty list is still
// choosable, and two kinds are not.
TEST(ModelLists, FixedListsAndKindsWithoutSource) {
    auto claude = models::fetch_catalogue(AgentKind::Claude);
    ASSERT_TRUE(claude.ok());
    EXPECT_EQ(*claude, (Options{{"fable", "Fable", std::nullopt},
                                {"opus", "Opus", std::nullopt},
                                {"sonnet", "Sonnet", std::nullopt},
                                {"haiku", "Haiku", std::nullopt}}));
    auto gemini = models::kind_models(AgentKind::Gemini);
    ASSERT_EQ(gemini.size(), 4u);
    EXPECT_EQ(gemini[3], (ModelOption{"flash-lite", "Flash Lite", std::nullopt}));
    EXPECT_EQ(models::kind_models(AgentKind::Cursor), Options{});
    EXPECT_TRUE(models::choosable(AgentKind::Cursor));
    EXPECT_TRUE(models::choosable(AgentKind::Muse));
    EXPECT_FALSE(models::choosable(AgentKind::Goose));
    EXPECT_FALSE(models::choosable(AgentKind::Auggie));
    // An option serialises as id, label and group, with a missing group written as null rather
    // than left out.
    EXPECT_EQ(pv::json::compact(gemini[0].to_value()), R"({"id":"auto","label":"Auto","group":null})");
}

TEST(ModelLists, CacheRunsOnceEvenWithConcurrentRequests) {
    // The clock is atomic because the fetching threads read it while the test thread moves it
    // forward.
    std::atomic<Clock::time_point> now{Clock::time_point{} + std::chrono::hours(1)};
    std::atomic<int> runs{0};
    models::set_cache_hooks([&] { return now.load(); },
                            [&](AgentKind) {
                                ++runs;
                                // The sleep keeps the first fetch busy while the other threads
                                // ask. A cache that did not make them wait for that single run
                                // would count more than one.
                                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                return Options{{"m", "m", std::nullopt}};
                            });
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([] { EXPECT_EQ(models::fetch_catalogue(AgentKind::Codex)->size(), 1u); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    // 599 s after the entry was made it is still fresh, so the next call must not run the fetch
    // again.
    now = now.load() + std::chrono::seconds(599);
    (void)models::fetch_catalogue(AgentKind::Codex);
    EXPECT_EQ(runs.load(), 1);
    (void)models::fetch_catalogue(AgentKind::Grok);  // another kind has its own entry
    EXPECT_EQ(runs.load(), 2);
    now = now.load() + std::chrono::seconds(1);  // 600 s after the codex entry
    (void)models::fetch_catalogue(AgentKind::Codex);
    // At 600 s the entry has expired and the fetch runs again, so an entry lives at least 599 s
    // and less than 600 s.
    EXPECT_EQ(runs.load(), 3);
    // Clearing both hooks puts back the real clock and fetch, so later tests in the process never
    // see the fakes.
    models::set_cache_hooks(nullptr, nullptr);
}

// A fake AI service on a loopback port that answers /v1/models with a set body.
class Catalogue : public testing::Test {
protected:
    void SetUp() override {
        // The handler records the Authorization header and replies with whatever status and body
        // the fields hold, so each row can change the reply without restarting the server.
        server.Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
            seen_auth = req.get_header_value("Authorization");
            res.status = status;
            res.set_content(body, "application/json");
        });
        // Binding first yields a free loopback port that is known before the listening thread
        // starts.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the loop runs would be lost: wait for it, 5 s at most.
        for (int i = 0; i < 5000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(server.is_running());
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        // stop() ends listen_after_bind so the join can return. The stored token is then cleared
        // so it cannot reach the next test.
        server.stop();
        thread.join();
        harness::clear_access_token();
    }
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string base;
    int status = 200;
    std::string body;
    std::string seen_auth;
};

TEST_F(Catalogue, Replies) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string error;  // empty: success
    };
    const Row rows[] = {
        {"cat-1 two models and a repeat", 200, R"({"data":[{"id":"m1"},{"id":"m2"},{"id":"m1"}]})", ""},
        {"cat-2 empty data", 200, R"({"data":[]})", "Your Vesmark account returned no models. Retry."},
        {"cat-3 not JSON", 200, "<html>", "Vesmark returned an unreadable model catalogue. Retry."},
        {"cat-4 data missing", 200, R"({"models":[]})",
         "Vesmark returned an invalid model catalogue. Retry."},
        {"cat-5 id not a string", 200, R"({"data":[{"id":"m1"},{"id":7}]})",
         "Vesmark returned a model without an id. Retry."},
        {"cat-6 id Pyrvane cannot launch", 200, R"({"data":[{"id":"a b"}]})",
         "Vesmark returned a model id Pyrvane cannot launch. Retry."},
        {"cat-7 server error", 500, "{}",
         "Couldn't load your Vesmark account's models. Check your connection and sign-in, then retry."},
        {"cat-8 too long", 200, std::string(models::kCatalogueBodyLimit + 10, ' '),
         "Vesmark returned an unreadable model catalogue. Retry."},
    };
    // The service address comes from this variable; ScopedEnv restores it when the test ends.
    testing_support::ScopedEnv url("PYRVANE_AI_URL", base + "/");
    // An expiry far ahead keeps the token fresh for every row.
    harness::store_access_token("tok-1", 4'000'000'000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        status = row.status;
        body = row.body;
        auto got = models::fetch_catalogue(AgentKind::Vesmark);
        if (row.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(*got, (Options{{"vesmark/m1", "m1", "Vesmark account"},
                                     {"vesmark/m2", "m2", "Vesmark account"}}));
            // The stored token travels as a bearer token.
            EXPECT_EQ(seen_auth, "Bearer tok-1");
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        }
    }
}

TEST_F(Catalogue, SignInAndAddress) {
    const std::string unreachable =
        "Couldn't load your Vesmark account's models. Check your connection and sign-in, then retry.";
    // A token stored with expiry 100 is expired when checked at 100 but fresh at 99, so expiry
    // takes effect at the stored instant itself.
    harness::store_access_token("tok", 100);
    auto expired = harness::fresh_access_token(100);
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().message,
              "Your Vesmark sign-in has expired. Sign in again, then retry loading models.");
    EXPECT_EQ(harness::fresh_access_token(99).value(), std::optional<std::string>("tok"));

    harness::store_access_token("tok", 4'000'000'000);
    {
        // With the address variable unset, the fetch fails with the same message as an unreachable
        // service.
        testing_support::ScopedEnv url("PYRVANE_AI_URL", std::nullopt);
        EXPECT_EQ(models::fetch_catalogue(AgentKind::Vesmark).error().message, unreachable);
    }
    // A base address outside the allowed set is refused with that same message.
    EXPECT_EQ(models::account_catalogue("http://example.com", "tok").error().message, unreachable);
    EXPECT_FALSE(pv::allowed_base_url("http://10.0.0.1:80"));
    EXPECT_FALSE(pv::allowed_base_url("http://127.0.0.1@evil.example"));
    EXPECT_FALSE(pv::allowed_base_url("ftp://127.0.0.1"));
    EXPECT_TRUE(pv::allowed_base_url("http://localhost:8080/api"));
    EXPECT_TRUE(pv::allowed_base_url("http://[::1]:9"));
    EXPECT_TRUE(pv::allowed_base_url("https://ai.example"));
}

}  // namespace
