// Answering cards and agents' questions, replies from the composer and from
// Ask or Point & Ask, and the paste path: what each writes, what it records,
// and the round trip through the engine's result.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"

namespace {

using app::Action;
using app_test::Harness;
using app_test::hello;
using pv::json::Value;

// Parses the test's JSON and fails the current test with the text on a parse error. It then
// returns a default Value so the caller can go on.
Value json(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// A claude agent with only id, handle and can_reply set. State, question and route keep their
// defaults.
model::Agent agent(std::string id, std::string handle, bool can_reply) {
    model::Agent a;
    a.id = std::move(id);
    a.kind = "claude";
    a.handle = std::move(handle);
    a.can_reply = can_reply;
    return a;
}

// An agent whose permission question can be answered in its terminal.
model::Agent asking(std::string id, std::string handle, std::string prompt, std::string via = "tmux") {
    model::Agent a = agent(std::move(id), std::move(handle), true);
    a.state = model::AgentState::NeedsInput;
    a.question = "Run the tests?";
    a.question_kind = "permission";
    a.prompt_id = std::move(prompt);
    // The route's via decides whether keys can be typed into the terminal. It is "tmux" unless a
    // case switches it to "terminal", a route the answer path refuses.
    a.route = model::Route{};
    a.route->via = std::move(via);
    return a;
}

// An ask card. "waiting" marks one still open, and "answered" marks one that nothing should be
// sent for.
model::Card card(std::string id, std::string state) {
    model::Card c;
    c.id = std::move(id);
    c.kind = "ask";
    c.state = std::move(state);
    return c;
}

// After hello there are four agents: a1 takes replies, a2 cannot and has no host application, a3
// waits on permission prompt p1 over tmux, and a4 cannot reply and runs in a named host
// application. There is also one launch with cards c1 and c3 waiting and c2 answered.
struct Fixture {
    Harness h;
    std::unique_ptr<app::App> a;

    Fixture() {
        a = h.make();
        a->model.prefs.computer_use = false;
        a->handle_engine_event(hello());
        model::Agent bob = agent("a2", "bob", false);
        model::Agent cy = agent("a4", "cy", false);
        cy.host = model::HostApp{};
        cy.host->app = "Ghostty";
        a->model.agents = {agent("a1", "ada", true), bob, asking("a3", "dee", "p1"), cy};
        model::CardLaunch launch;
        launch.id = "L1";
        launch.cards = {card("c1", "waiting"), card("c2", "answered"), card("c3", "waiting")};
        a->model.launches = {launch};
        // Dropping what the set-up wrote leaves each test only the lines its own actions sent. The
        // cases below expect their first request id to be shell-1.
        h.engine->lines.clear();
    }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    // Makes the agent the composer's recipient and stores its draft with a revision. The reply
    // result later compares that revision to tell whether the draft was edited while the reply was
    // in flight.
    void draft(const std::string& agent_id, std::string text, std::uint64_t revision) {
        a->inputs.drafts.recipient = agent_id;
        a->inputs.drafts.drafts[agent_id] = model::Draft{std::move(text), revision};
    }
    const std::vector<std::string>& lines() const { return h.engine->lines; }
};

model::CardAnswer choice(std::string picked) {
    model::CardAnswer answer;
    answer.choice = std::move(picked);
    return answer;
}

// ScriptedEngine writes compact JSON with sorted keys, so each expected line lists its keys
// alphabetically.
TEST(AnswerCard, WhatIsSent) {
    struct Case {
        const char* name;
        std::string card_id;
        model::CardAnswer answer;
        std::vector<std::string> lines;
    };
    // A hand-back answer: done is false and a note comes with it, and the answer object carries
    // both fields.
    model::CardAnswer handed_back;
    handed_back.done = false;
    handed_back.text = "not now";
    const Case cases[] = {
        {"a choice",
         "c1",
         choice("Yes"),
         {R"({"answer":{"choice":"Yes"},"cardId":"c1","requestId":"shell-1","revision":-3,"type":"card.answer"})"}},
        {"a hand-off with a note",
         "c1",
         handed_back,
         {R"({"answer":{"done":false,"text":"not now"},"cardId":"c1","requestId":"shell-1","revision":-3,"type":"card.answer"})"}},
        {"a card answered elsewhere", "c2", choice("Yes"), {}},
        {"no such card", "c9", choice("Yes"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The third argument is the revision, and it appears in the line exactly as given, even
        // when negative.
        f.a->apply_action(Action::AnswerCard{c.card_id, c.answer, -3});
        EXPECT_EQ(f.lines(), c.lines);
        EXPECT_TRUE(f.a->model.card_errors.empty());
        EXPECT_TRUE(f.a->pending.empty());  // matched by card id, not by request id
    }
}

// Both clicks are queued and run by one update(). The second one for c1 is dropped because c1 is
// already in card_sending after the first.
TEST(AnswerCard, TwoQuickClicksSendOneAndTheResultEndsIt) {
    Fixture f;
    f.a->actions.push_back(Action::AnswerCard{"c1", choice("Yes"), 1});
    f.a->actions.push_back(Action::AnswerCard{"c1", choice("No"), 1});
    f.a->update();
    ASSERT_EQ(f.lines().size(), 1u);
    EXPECT_NE(f.lines()[0].find(R"("choice":"Yes")"), std::string::npos);
    EXPECT_TRUE(f.a->model.card_sending.contains("c1"));

    struct Case {
        const char* result;
        std::optional<std::string> error;
    };
    // A failed result shows the engine's message under the card, or a fixed sentence when there is
    // none; ok:true leaves no error.
    const Case cases[] = {
        {R"({"type":"cardResult","requestId":"shell-1","cardId":"c1","ok":false,"message":"That card was already answered."})",
         "That card was already answered."},
        {R"({"type":"cardResult","requestId":"shell-1","cardId":"c1","ok":false})",
         "Pyrvane couldn't save your answer."},
        {R"({"type":"cardResult","requestId":"shell-1","cardId":"c1","ok":true})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Each case re-marks c1 as sending, because the previous result cleared it. Results are
        // matched by cardId, so the same requestId serves every case.
        f.a->model.card_sending.insert("c1");
        f.a->handle_engine_event(json(c.result));
        EXPECT_FALSE(f.a->model.card_sending.contains("c1"));
        auto error = f.a->model.card_errors.find("c1");
        EXPECT_EQ(error == f.a->model.card_errors.end() ? std::nullopt : std::make_optional(error->second),
                  c.error);
    }
}

TEST(AnswerCard, EngineStoppedShowsUnderTheCardUntilAnAnswerGoesOut) {
    Fixture f;
    // With the engine not ready, nothing is written and the error stays under the card. Once hello
    // makes the engine ready, a send that goes out removes the error.
    f.a->engine_ready = false;
    f.a->apply_action(Action::AnswerCard{"c1", choice("Yes"), 1});
    EXPECT_TRUE(f.lines().empty());
    EXPECT_EQ(f.a->model.card_errors.at("c1"), "Pyrvane's engine isn't running. Try again in a moment.");
    EXPECT_FALSE(f.a->model.card_sending.contains("c1"));
    f.a->handle_engine_event(hello());
    f.a->apply_action(Action::AnswerCard{"c1", choice("Yes"), 1});
    EXPECT_EQ(f.lines().size(), 1u);
    EXPECT_FALSE(f.a->model.card_errors.contains("c1"));
}

TEST(AnswerAgent, WhatIsSent) {
    // picks is a list of index lists and is written as nested arrays in the answer.
    model::AgentAnswer picks;
    picks.kind = model::AgentAnswer::Kind::Picks;
    picks.picks = {{0, 2}, {1}};
    // A default AgentAnswer goes out as kind "yes".
    model::AgentAnswer yes;
    struct Case {
        const char* name;
        std::string agent_id;
        std::string prompt_id;
        model::AgentAnswer answer;
        // Changes the fixture before the action so that one condition for sending no longer holds.
        std::function<void(Fixture&)> before;
        std::vector<std::string> lines;
    };
    auto nothing = [](Fixture&) {};
    // Nothing is sent when the prompt id isn't the agent's current one, the agent is unknown, its
    // route via is "terminal", or it isn't in NeedsInput.
    const Case cases[] = {
        {"yes",
         "a3",
         "p1",
         yes,
         nothing,
         {R"({"agentId":"a3","answer":{"kind":"yes"},"promptId":"p1","requestId":"shell-1","type":"answer"})"}},
        {"picks",
         "a3",
         "p1",
         picks,
         nothing,
         {R"({"agentId":"a3","answer":{"kind":"picks","picks":[[0,2],[1]]},"promptId":"p1","requestId":"shell-1","type":"answer"})"}},
        {"a replaced prompt", "a3", "p0", yes, nothing, {}},
        {"an agent gone", "a9", "p1", yes, nothing, {}},
        {"a route that takes no keys",
         "a3",
         "p1",
         yes,
         [](Fixture& f) { f.a->model.agents[2].route->via = "terminal"; },
         {}},
        {"not waiting for input",
         "a3",
         "p1",
         yes,
         [](Fixture& f) { f.a->model.agents[2].state = model::AgentState::Working; },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.before(f);
        f.a->apply_action(Action::AnswerAgent{c.agent_id, c.prompt_id, c.answer});
        EXPECT_EQ(f.lines(), c.lines);
        if (c.lines.empty()) {
            EXPECT_TRUE(f.a->model.answered.empty());
            EXPECT_TRUE(f.a->pending.empty());
        } else {
            // A sent answer is recorded under its prompt id with delivery Sending. A pending
            // Answer under the request id waits for the replyResult.
            EXPECT_EQ(f.a->model.answered.at("p1").to_value(), c.answer.to_value());
            EXPECT_EQ(f.a->model.answer_delivery.at("p1"), model::AnswerDelivery::Sending);
            auto& entry = std::get<app::pending::Answer>(f.a->pending.at("shell-1"));
            EXPECT_EQ(entry.agent_id, "a3");
            EXPECT_EQ(entry.prompt_id, "p1");
        }
    }
}

TEST(AnswerAgent, OnceUntilTheSnapshotDropsThePrompt) {
    Fixture f;
    f.a->engine_ready = false;
    f.a->apply_action(Action::AnswerAgent{"a3", "p1", model::AgentAnswer{}});
    EXPECT_TRUE(f.a->model.answered.empty());  // no trace: the user may press again
    f.a->handle_engine_event(hello());
    // Only the first of these two presses sends, because p1 is already recorded as answered.
    f.a->apply_action(Action::AnswerAgent{"a3", "p1", model::AgentAnswer{}});
    f.a->apply_action(Action::AnswerAgent{"a3", "p1", model::AgentAnswer{}});
    EXPECT_EQ(f.lines().size(), 1u);
    // ok:true moves the delivery to Sent and keeps the record, so pressing again still sends
    // nothing.
    f.a->handle_engine_event(json(R"({"type":"replyResult","requestId":"shell-1","ok":true})"));
    EXPECT_EQ(f.a->model.answer_delivery.at("p1"), model::AnswerDelivery::Sent);
    f.a->apply_action(Action::AnswerAgent{"a3", "p1", model::AgentAnswer{}});
    EXPECT_EQ(f.lines().size(), 1u);

    // The next snapshot shows a new prompt: the old one's record goes, and
    // the new one can be answered.
    f.a->handle_engine_event(json(
        R"({"type":"snapshot","agents":[{"id":"a3","kind":"claude","handle":"dee","state":"needs_input",)"
        R"("questionKind":"permission","promptId":"p2","canReply":true,"route":{"via":"tmux"}}]})"));
    // p1 is absent from the new snapshot, so both its answered and delivery entries are dropped,
    // and the same agent can then be answered on p2.
    EXPECT_FALSE(f.a->model.answered.contains("p1"));
    EXPECT_FALSE(f.a->model.answer_delivery.contains("p1"));
    f.a->apply_action(Action::AnswerAgent{"a3", "p2", model::AgentAnswer{}});
    ASSERT_EQ(f.lines().size(), 2u);
    EXPECT_NE(f.lines()[1].find(R"("promptId":"p2")"), std::string::npos);
}

TEST(AnswerAgent, RoundTrip) {
    struct Case {
        const char* result;
        std::optional<model::AnswerDelivery> delivery;
        std::string toast;
    };
    // "uncertain" keeps the answer with delivery Unsure. Any other failure drops the record so the
    // user can answer again. The toast puts "@" and the agent's handle before the engine's
    // message, or before a fixed phrase when there is none.
    const Case cases[] = {
        {R"("ok":true)", model::AnswerDelivery::Sent, "<none>"},
        {R"("ok":false,"error":"uncertain","message":"Not sure it went in.")", model::AnswerDelivery::Unsure,
         "@dee: Not sure it went in."},
        {R"("ok":false,"error":"prompt_changed","message":"That prompt was already answered or replaced.")",
         std::nullopt, "@dee: That prompt was already answered or replaced."},
        {R"("ok":false)", std::nullopt, "@dee: couldn't answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Fixture f;
        f.a->apply_action(Action::AnswerAgent{"a3", "p1", model::AgentAnswer{}});
        f.a->handle_engine_event(
            json(std::string(R"({"type":"replyResult","requestId":"shell-1",)") + c.result + "}"));
        auto delivery = f.a->model.answer_delivery.find("p1");
        EXPECT_EQ(delivery == f.a->model.answer_delivery.end() ? std::nullopt
                                                               : std::make_optional(delivery->second),
                  c.delivery);
        EXPECT_EQ(f.a->model.answered.contains("p1"), c.delivery.has_value());
        EXPECT_EQ(f.toast(), c.toast);
        // Every result, success or failure, removes its pending entry.
        EXPECT_TRUE(f.a->pending.empty());
    }
}

TEST(Reply, TheDraftIsTrimmedOrNothingIsSent) {
    struct Case {
        const char* name;
        std::string draft;
        std::optional<std::string> line;
    };
    // Trimming removes ASCII and Unicode white space (ideographic, no-break, em space, paragraph
    // separator) from both ends and keeps inner spaces. A draft that trims to nothing sends
    // nothing and doesn't set sending.
    const Case cases[] = {
        {"spaces and a line break", "  word \n",
         R"({"agentId":"a1","requestId":"shell-1","text":"word","type":"reply"})"},
        {"inner space kept", "\tfix it\r\n",
         R"({"agentId":"a1","requestId":"shell-1","text":"fix it","type":"reply"})"},
        {"Unicode spaces", "\u3000\u00a0word\u2003\u2029",
         R"({"agentId":"a1","requestId":"shell-1","text":"word","type":"reply"})"},
        {"only white space", " \n \u00a0\t", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.draft("a1", c.draft, 4);
        f.a->apply_action(Action::SendReply{"a1"});
        EXPECT_EQ(f.lines(), c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
        // model.sending is true only when a line went out.
        EXPECT_EQ(f.a->model.sending, c.line.has_value());
        EXPECT_EQ(f.a->inputs.drafts.drafts.at("a1").text, c.draft);  // the draft stays in the composer
        if (c.line) {
            auto& entry = std::get<app::pending::Reply>(f.a->pending.at("shell-1"));
            EXPECT_EQ(entry.agent_id, "a1");
            // The pending Reply keeps the draft's revision at send time, 4 here, for the result to
            // compare against.
            EXPECT_EQ(entry.revision, 4u);
        }
    }
}

TEST(Reply, OnlyForTheRecipientAndOneAtATime) {
    // A reply goes only to the composer's recipient, and while one reply is pending no other goes
    // out, to any agent.
    Fixture f;
    f.draft("a1", "first", 1);
    f.a->apply_action(Action::SendReply{"a2"});  // not the composer's recipient
    EXPECT_TRUE(f.lines().empty());
    f.a->apply_action(Action::SendReply{"a1"});
    f.draft("a4", "second", 2);
    f.a->apply_action(Action::SendReply{"a4"});  // another agent while one is pending
    f.draft("a1", "third", 3);
    f.a->apply_action(Action::SendReply{"a1"});
    EXPECT_EQ(f.lines().size(), 1u);
    // The refused sends leave the clipboard untouched, even for a4, which cannot take typing.
    EXPECT_TRUE(f.a->clipboard_text == std::nullopt);

    Fixture gone;
    // An agent missing from the model gets nothing, and its draft is kept.
    gone.draft("a9", "hello", 1);
    gone.a->apply_action(Action::SendReply{"a9"});
    EXPECT_TRUE(gone.lines().empty());
    EXPECT_EQ(gone.a->inputs.drafts.drafts.size(), 1u);
}

TEST(Reply, RoundTripClearsTheDraftUnlessItWasEdited) {
    struct Case {
        const char* name;
        bool edited;
        const char* result;
        bool draft_kept;
        std::string toast;
    };
    // The draft is cleared only on success and only if its revision is still the sent 7. An edit
    // to revision 8 keeps it, and so does each failure, which gets its own toast.
    const Case cases[] = {
        {"delivered", false, R"("ok":true)", false, "<none>"},
        {"delivered, edited meanwhile", true, R"("ok":true)", true, "<none>"},
        {"uncertain", false, R"("ok":false,"error":"uncertain","message":"x")", true,
         "@ada may not have received it. Check its terminal before sending again."},
        {"refused", false, R"("ok":false,"error":"send_failed")", true, "@ada: not sent; your draft is kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.draft("a1", "ship it", 7);
        f.a->apply_action(Action::SendReply{"a1"});
        if (c.edited) f.draft("a1", "ship it now", 8);
        f.a->handle_engine_event(
            json(std::string(R"({"type":"replyResult","requestId":"shell-1",)") + c.result + "}"));
        EXPECT_FALSE(f.a->model.sending);
        EXPECT_EQ(f.a->inputs.drafts.drafts.contains("a1"), c.draft_kept);
        EXPECT_EQ(f.toast(), c.toast);
    }
}

TEST(Reply, AnAgentThatCannotTakeTypingGetsThePastePath) {
    struct Case {
        const char* name;
        std::string agent_id;
        bool engine_ready;
        std::vector<std::string> lines;
        std::string toast;
    };
    // For agents that can't take typing, the trimmed draft is copied and cleared at once, and a
    // focus request goes out only while the engine is ready. The toast names the host application,
    // or "its terminal" when there is none.
    const Case cases[] = {
        {"no host application",
         "a2",
         true,
         {R"({"agentId":"a2","requestId":"shell-1","type":"focus"})"},
         "Copied. Paste into @bob in its terminal with Ctrl+Shift+V"},
        {"in a named application",
         "a4",
         true,
         {R"({"agentId":"a4","requestId":"shell-1","type":"focus"})"},
         "Copied. Paste into @cy in Ghostty with Ctrl+Shift+V"},
        {"engine stopped", "a2", false, {}, "Copied. Paste into @bob in its terminal with Ctrl+Shift+V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.a->engine_ready = c.engine_ready;
        f.draft(c.agent_id, " paste me \n", 3);
        f.a->apply_action(Action::SendReply{c.agent_id});
        EXPECT_EQ(f.lines(), c.lines);
        EXPECT_EQ(f.toast(), c.toast);
        EXPECT_EQ(f.a->clipboard_text, "paste me");
        EXPECT_FALSE(f.a->inputs.drafts.drafts.contains(c.agent_id));  // cleared at once
        EXPECT_FALSE(f.a->model.sending);
        if (!c.lines.empty()) {
            // The pending Focus records which agent is being brought forward.
            EXPECT_EQ(std::get<app::pending::Focus>(f.a->pending.at("shell-1")).agent_id, c.agent_id);
        }
    }
}

// reply_to_agent sends the text untrimmed and doesn't wait for a pending reply: both replies to a1
// go out, each with its own ReplyTo entry, while an unknown agent gets nothing and no toast.
TEST(ReplyToAgent, TextUnchangedOneRequestEachAndThePastePath) {
    Fixture f;
    f.a->reply_to_agent("a1", "  look at line 4 ");
    f.a->reply_to_agent("a1", "and 5");
    f.a->reply_to_agent("gone", "dropped");
    ASSERT_EQ(f.lines().size(), 2u);
    EXPECT_EQ(f.lines()[0],
              R"({"agentId":"a1","requestId":"shell-1","text":"  look at line 4 ","type":"reply"})");
    EXPECT_EQ(std::get<app::pending::ReplyTo>(f.a->pending.at("shell-1")).agent_id, "a1");
    EXPECT_EQ(std::get<app::pending::ReplyTo>(f.a->pending.at("shell-2")).agent_id, "a1");
    EXPECT_EQ(f.toast(), "<none>");

    // a2 cannot take typing, so it gets a focus request as shell-3 (after the two sends), the
    // untrimmed text on the clipboard, and the paste toast.
    f.a->reply_to_agent("a2", " as is ");
    EXPECT_EQ(f.lines().back(), R"({"agentId":"a2","requestId":"shell-3","type":"focus"})");
    EXPECT_EQ(f.a->clipboard_text, " as is ");
    EXPECT_EQ(f.toast(), "Copied. Paste into @bob in its terminal with Ctrl+Shift+V");
}

}  // namespace
