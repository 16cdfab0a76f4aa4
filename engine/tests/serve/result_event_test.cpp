// The result events of typing requests, exact byte for byte, and the agent
// lookup that the typing requests start with.
#include "serve/result_event.h"

#include <gtest/gtest.h>

namespace {

using serve::DeliveryOutcome;

// One expected event per row: kind is the result type written to "type", and want is the exact
// compact JSON.
struct EventRow {
    const char* name;
    std::string_view kind;
    DeliveryOutcome outcome;
    const char* want;
};

TEST(ResultEvent, OneRowPerOutcomeKind) {
    // The rows cover each outcome alternative: Done writes only ok, Queued and Bus add a
    // "delivery" value and a fixed message, Failed copies its code and message, and Uncertain puts
    // its detail inside a fixed sentence under error "uncertain".
    static const EventRow kRows[] = {
        {"result-1 done",
         serve::kReplyResult,
         {DeliveryOutcome::Done{}},
         R"({"ok":true,"requestId":"q-1","type":"replyResult"})"},
        {"result-2 queued",
         serve::kSendResult,
         {DeliveryOutcome::Queued{}},
         R"({"delivery":"queued","message":"Queued in Vesmark","ok":true,"requestId":"q-1","type":"sendResult"})"},
        {"result-3 failed", serve::kAttachResult, DeliveryOutcome::failed("unknown_agent", "no agent a\"b"),
         R"({"error":"unknown_agent","message":"no agent a\"b","ok":false,"requestId":"q-1","type":"attachResult"})"},
        {"result-4 uncertain",
         serve::kReplyResult,
         {DeliveryOutcome::Uncertain{"only some keys went in (x: y)"}},
         R"({"error":"uncertain","message":"Not sure it went in: only some keys went in (x: y). Check the terminal )"
         R"(before sending again.","ok":false,"requestId":"q-1","type":"replyResult"})"},
        {"result-5 bus",
         serve::kSendResult,
         {DeliveryOutcome::Bus{}},
         R"({"delivery":"bus","message":"Sent through Vesmark Bus","ok":true,"requestId":"q-1","type":"sendResult"})"},
        {"result-6 failed with an empty message keeps the key", serve::kReplyResult,
         DeliveryOutcome::failed("send_failed", ""),
         R"({"error":"send_failed","message":"","ok":false,"requestId":"q-1","type":"replyResult"})"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::json::compact(serve::result_event(row.kind, "q-1", row.outcome)), row.want);
    }
}

TEST(ResultEvent, CallbackWritesOnceOnTheThreadThatSettles) {
    std::vector<std::string> lines;
    {
        // result_callback binds the kind and request id now and returns a DeliveryReply; once the
        // reply is called and goes out of scope, the sink has received exactly one line.
        serve::DeliveryReply reply = serve::result_callback(
            "sendResult", "s-9",
            [&](const runtime::EngineEvent& e) { lines.push_back(pv::json::compact(e)); });
        reply(DeliveryOutcome{DeliveryOutcome::Bus{}});
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        R"({"delivery":"bus","message":"Sent through Vesmark Bus","ok":true,"requestId":"s-9","type":"sendResult"})");
}

// Builds an Agent with only the id, reply permission and route set; every other field keeps its
// default.
model::Agent agent(std::string id, bool can_reply, model::Route route) {
    model::Agent a;
    a.id = std::move(id);
    a.can_reply = can_reply;
    a.route = std::move(route);
    return a;
}

struct ResolveRow {
    const char* name;
    std::vector<model::Agent> agents;
    std::string id;
    std::string want;  // "agent #N" (its index in the list) or "code: message"
};

TEST(ResolveAgent, Rows) {
    static const model::Route pty{model::Route::Pty{"s"}};
    static const model::Route none{};
    // Together the rows show that ids match exactly and case-sensitively, that only the first
    // agent with the id is used even when a later one could reply, and that a false can_reply and
    // an empty route both give not_reachable.
    static const ResolveRow kRows[] = {
        {"resolve-1 found", {agent("x", true, pty), agent("a", true, pty)}, "a", "agent #1"},
        {"resolve-2 unknown", {agent("a", true, pty)}, "b", "unknown_agent: no agent b"},
        {"resolve-3 case counts", {agent("a", true, pty)}, "A", "unknown_agent: no agent A"},
        {"resolve-4 cannot reply",
         {agent("a", false, pty)},
         "a",
         "not_reachable: Pyrvane can't type into this terminal yet"},
        {"resolve-5 no route",
         {agent("a", true, none)},
         "a",
         "not_reachable: Pyrvane can't type into this terminal yet"},
        {"resolve-6 only the first with the id counts",
         {agent("a", false, pty), agent("a", true, pty)},
         "a",
         "not_reachable: Pyrvane can't type into this terminal yet"},
        {"resolve-7 empty list", {}, "", "unknown_agent: no agent "},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto got = serve::resolve_agent(row.agents, row.id);
        std::string text;
        // A failure comes back as a DeliveryOutcome whose failure() holds the code and message;
        // otherwise the returned pointer is turned into an index, so in resolve-1 the match is the
        // second element and the difference is 1.
        if (auto* o = std::get_if<DeliveryOutcome>(&got))
            text = o->failure()->code + ": " + o->failure()->message;
        else
            text = "agent #" + std::to_string(std::get<const model::Agent*>(got) - row.agents.data());
        EXPECT_EQ(text, row.want);
    }
}

TEST(PromptTarget, TakesTheChecksFactsFromTheAgent) {
    // A Tmux route makes the target reachable, and prompt_target copies the question kind and
    // prompt id from the agent.
    model::Agent a = agent("a", true, model::Route{model::Route::Tmux{}});
    a.question_kind = model::QuestionKind::Choice;
    a.prompt_id = "p-7";
    model::Choices c;
    c.always = "Always allow";
    // The third field is the multi_select flag and the fourth the option list, as the checks on
    // questions[0] and questions[1] below show; each question reduces to its option count and that
    // flag.
    c.questions.push_back({"Which?", std::nullopt, false, {{"one", {}}, {"two", {}}, {"three", {}}}});
    c.questions.push_back({"And?", std::nullopt, true, {}});
    a.choices = c;
    model::PromptTarget t = serve::prompt_target(a);
    EXPECT_TRUE(t.reachable);
    EXPECT_EQ(t.question_kind, model::QuestionKind::Choice);
    // offers_always is true here because the choices carry an always label.
    EXPECT_TRUE(t.offers_always);
    ASSERT_EQ(t.questions.size(), 2u);
    EXPECT_EQ(t.questions[0].options, 3u);
    EXPECT_FALSE(t.questions[0].multi_select);
    EXPECT_EQ(t.questions[1].options, 0u);
    EXPECT_TRUE(t.questions[1].multi_select);
    EXPECT_EQ(t.prompt_id, "p-7");

    // A default Route makes the target unreachable, and an agent with no choices gives no always
    // offer and no questions.
    model::PromptTarget bare = serve::prompt_target(agent("b", true, model::Route{}));
    EXPECT_FALSE(bare.reachable);
    EXPECT_FALSE(bare.offers_always);
    EXPECT_TRUE(bare.questions.empty());
}

}  // namespace
