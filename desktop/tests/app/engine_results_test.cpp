// Results of the desktop's requests: each finds its pending entry and shows
// its outcome; results without an entry change nothing.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"

namespace {

using app_test::Harness;
using app_test::hello;
using pv::json::Value;
using namespace std::chrono_literals;

// Parses an event from JSON; a parse failure is reported as a test failure and yields a default
// Value, so the test goes on with an empty event.
Value ev(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// Each test gets a fresh app that has seen a hello and a snapshot with one agent, a1, whose handle
// ada appears in toasts as "@ada"; the engine lines are cleared so a test sees only the requests
// it causes.
struct Fixture {
    Harness h;
    std::unique_ptr<app::App> a;

    Fixture() {
        a = h.make();
        a->model.prefs.computer_use = false;
        a->handle_engine_event(hello());
        a->handle_engine_event(
            ev(R"({"type":"snapshot","agents":[{"id":"a1","kind":"claude","handle":"ada"}]})"));
        h.engine->lines.clear();
    }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
};

// Entries are looked up by requestId, not by event type: shell-2 holds a Reply yet is answered by
// a sendResult. sending stays true after the first of two replies resolves and drops only after
// the second.
TEST(EngineResults, TwoRepliesInFlight) {
    Fixture f;
    f.a->pending["shell-1"] = app::pending::Reply{"a1", 1};
    f.a->pending["shell-2"] = app::pending::Reply{"a1", 2};
    f.a->model.sending = true;
    f.a->handle_engine_event(ev(R"({"type":"replyResult","requestId":"shell-1","ok":true})"));
    EXPECT_TRUE(f.a->model.sending);
    f.a->handle_engine_event(ev(R"({"type":"sendResult","requestId":"shell-2","ok":true})"));
    EXPECT_FALSE(f.a->model.sending);
    EXPECT_TRUE(f.a->pending.empty());
}

// The draft holds revision 3. It is removed only when the result is ok and the sent revision is
// also 3; a reply sent at revision 1 leaves the newer draft. Every failure keeps the draft, and
// "ok" given as the string "true" counts as a failure. An uncertain error shows its own warning in
// place of the message.
TEST(EngineResults, ReplyTable) {
    struct Case {
        const char* name;
        const char* result;
        const char* toast;
        bool draft_kept;
        std::uint64_t sent_revision;
    };
    const Case cases[] = {
        {"failed without message, newer draft", R"("ok":false)", "@ada: not sent; your draft is kept", true,
         1},
        {"failed with message", R"("ok":false,"message":"terminal gone")", "@ada: terminal gone", true, 3},
        {"ok as a string is a failure", R"("ok":"true")", "@ada: not sent; your draft is kept", true, 3},
        {"uncertain", R"("ok":false,"error":"uncertain","message":"typed")",
         "@ada may not have received it. Check its terminal before sending again.", true, 3},
        {"ok, newer draft kept", R"("ok":true)", "<none>", true, 1},
        {"ok, sent draft removed", R"("ok":true)", "<none>", false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.a->inputs.drafts.drafts["a1"] = {"hello there", 3};
        f.a->pending["shell-9"] = app::pending::Reply{"a1", c.sent_revision};
        f.a->handle_engine_event(
            ev(std::string(R"({"type":"replyResult","requestId":"shell-9",)") + c.result + "}"));
        EXPECT_EQ(f.toast(), c.toast);
        EXPECT_EQ(f.a->inputs.drafts.drafts.contains("a1"), c.draft_kept);
    }
}

// An answer starts as Sending with an answered entry for p1. Success marks it Sent; uncertain
// marks it Unsure and shows the message; a plain failure removes both entries and shows "couldn't
// answer". Without a prompt id, p1 is left as it was and only the message is shown.
TEST(EngineResults, AnswerTable) {
    struct Case {
        const char* name;
        const char* result;
        bool prompt;
        const char* toast;
        std::optional<model::AnswerDelivery> delivery;
        bool answered;
    };
    using D = model::AnswerDelivery;
    const Case cases[] = {
        {"ok", R"("ok":true)", true, "<none>", D::Sent, true},
        {"uncertain", R"("ok":false,"error":"uncertain","message":"typed, not seen")", true,
         "@ada: typed, not seen", D::Unsure, true},
        {"failed", R"("ok":false)", true, "@ada: couldn't answer", std::nullopt, false},
        {"failed without prompt id", R"("ok":false,"message":"gone")", false, "@ada: gone", D::Sending, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.a->model.answered["p1"] = model::AgentAnswer{};
        f.a->model.answer_delivery["p1"] = D::Sending;
        std::optional<std::string> prompt;
        if (c.prompt) prompt = "p1";
        f.a->pending["shell-4"] = app::pending::Answer{"a1", prompt};
        f.a->handle_engine_event(
            ev(std::string(R"({"type":"sendResult","requestId":"shell-4",)") + c.result + "}"));
        EXPECT_EQ(f.toast(), c.toast);
        auto it = f.a->model.answer_delivery.find("p1");
        std::optional<D> delivery;
        if (it != f.a->model.answer_delivery.end()) delivery = it->second;
        EXPECT_EQ(delivery, c.delivery);
        EXPECT_EQ(f.a->model.answered.contains("p1"), c.answered);
    }
}

// A ReplyTo failure says only "not sent", with no draft note. A Focus for an agent id the snapshot
// did not list falls back to "@agent", and a failure with no message to "unknown error".
TEST(EngineResults, ReplyToAttachAndUnlistedAgentNames) {
    Fixture f;
    f.a->pending["shell-1"] = app::pending::ReplyTo{"a1"};
    f.a->handle_engine_event(ev(R"({"type":"replyResult","requestId":"shell-1","ok":false})"));
    EXPECT_EQ(f.toast(), "@ada: not sent");

    f.a->pending["shell-2"] = app::pending::Focus{"nobody"};
    f.a->handle_engine_event(ev(R"({"type":"attachResult","requestId":"shell-2","ok":false})"));
    EXPECT_EQ(f.toast(), "Couldn't open @agent: unknown error");

    // The earlier toast is cleared so the check below sees only what the successful attach does.
    f.a->model.toast.reset();
    f.a->pending["shell-3"] = app::pending::Focus{"a1"};
    f.a->handle_engine_event(ev(R"({"type":"attachResult","requestId":"shell-3","ok":true})"));
    EXPECT_EQ(f.toast(), "<none>");
}

// AskSend{7} finds the assistant turn with id 7 and writes to its task link, never to a toast.
// Success gives "Sent" or the message; an uncertain error gives the not-sure text, as delivery
// when ok is true and as error when it is false; a failure without message gives "It didn't go
// in.".
TEST(EngineResults, AskSendTable) {
    struct Case {
        const char* result;
        std::optional<std::string> delivery;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"("ok":true)", "Sent", std::nullopt},
        {R"("ok":true,"message":"in")", "in", std::nullopt},
        {R"("ok":false)", std::nullopt, "It didn't go in."},
        {R"("ok":false,"error":"uncertain")", std::nullopt,
         "Pyrvane isn't sure it went in. Check its terminal."},
        {R"("ok":true,"error":"uncertain")", "Pyrvane isn't sure it went in. Check its terminal.",
         std::nullopt},
        {R"("ok":false,"message":"no route")", std::nullopt, "no route"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        Fixture f;
        model::AssistantTurn turn;
        turn.id = 7;
        turn.task = model::TaskLink{};
        f.a->model.assistant.turns.push_back(turn);
        f.a->pending["shell-5"] = app::pending::AskSend{7};
        f.a->handle_engine_event(
            ev(std::string(R"({"type":"sendResult","requestId":"shell-5",)") + c.result + "}"));
        EXPECT_EQ(f.a->model.assistant.turns[0].task->delivery, c.delivery);
        EXPECT_EQ(f.a->model.assistant.turns[0].task->error, c.error);
        EXPECT_FALSE(f.a->model.toast);
    }
}

// Card results are matched by cardId against card_sending rather than through pending. A result
// without ok counts as a failure with the fixed save message and takes the card out of
// card_sending; an ok result clears the card's error. The last card result has no requestId and
// names a card that is not being sent, and records no error.
TEST(EngineResults, CardControlAndRoutineResults) {
    Fixture f;
    f.a->model.card_sending = {"c1", "c2"};
    f.a->handle_engine_event(ev(R"({"type":"cardResult","requestId":"shell-1","cardId":"c1"})"));
    EXPECT_EQ(f.a->model.card_errors["c1"], "Pyrvane couldn't save your answer.");
    EXPECT_EQ(f.a->model.card_sending, (model::TextSet{"c2"}));
    f.a->handle_engine_event(ev(R"({"type":"cardResult","requestId":"shell-2","cardId":"c1","ok":true})"));
    EXPECT_FALSE(f.a->model.card_errors.contains("c1"));
    f.a->handle_engine_event(
        ev(R"({"type":"cardResult","requestId":"shell-3","cardId":"c2","ok":false,"message":"stale"})"));
    EXPECT_EQ(f.a->model.card_errors["c2"], "stale");
    f.a->handle_engine_event(ev(R"({"type":"cardResult","cardId":"c9","ok":false})"));
    EXPECT_FALSE(f.a->model.card_errors.contains("c9"));

    // A control result clears control_sending and keeps the engine's message in control_message.
    f.a->model.control_sending = true;
    f.a->handle_engine_event(
        ev(R"({"type":"controlResult","requestId":"shell-4","ok":true,"message":"Paused"})"));
    EXPECT_FALSE(f.a->model.control_sending);
    EXPECT_EQ(f.a->model.control_message, "Paused");

    // routine_pending pairs the request id with a flag. A result for shell-7 does not match
    // shell-8, so the old error and the pending pair survive; the matching ok result clears both
    // and closes the form whose operation_id is shell-8.
    f.a->model.routine_error = "old";
    f.a->model.routine_pending = std::make_pair(std::string("shell-8"), true);
    f.a->ui.routine_form.open = true;
    f.a->ui.routine_form.operation_id = "shell-8";
    f.a->handle_engine_event(ev(R"({"type":"routineResult","requestId":"shell-7","ok":true})"));
    EXPECT_EQ(f.a->model.routine_error, "old");
    EXPECT_TRUE(f.a->model.routine_pending);
    f.a->handle_engine_event(ev(R"({"type":"routineResult","requestId":"shell-8","ok":true})"));
    EXPECT_FALSE(f.a->model.routine_pending);
    EXPECT_FALSE(f.a->model.routine_error);
    EXPECT_FALSE(f.a->ui.routine_form.open);
}

// Save, Cancel, "Create a routine": the old save's answer leaves the new
// form open with its text; only the open form's own save closes it.
TEST(EngineResults, ARoutineResultClosesOnlyTheFormItAnswers) {
    Fixture f;
    // The open form carries no operation_id, so the old save's result clears routine_pending but
    // leaves the form and its typed name alone.
    f.a->model.routine_pending = std::make_pair(std::string("op-old"), true);
    f.a->ui.routine_form.open = true;
    f.a->ui.routine_form.name = "typed after cancelling";
    f.a->handle_engine_event(ev(R"({"type":"routineResult","requestId":"op-old","ok":true})"));
    EXPECT_FALSE(f.a->model.routine_pending);
    EXPECT_TRUE(f.a->ui.routine_form.open);
    EXPECT_EQ(f.a->ui.routine_form.name, "typed after cancelling");

    f.a->ui.routine_form.operation_id = "op-new";
    f.a->model.routine_pending = std::make_pair(std::string("op-new"), true);
    // A failure for the form's own operation keeps it open and shows the engine's message as the
    // routine error.
    f.a->handle_engine_event(
        ev(R"({"type":"routineResult","requestId":"op-new","ok":false,"message":"Unknown time zone"})"));
    EXPECT_TRUE(f.a->ui.routine_form.open);
    EXPECT_EQ(f.a->model.routine_error, "Unknown time zone");
    // The pending pair is set again before the retried save's result arrives.
    f.a->model.routine_pending = std::make_pair(std::string("op-new"), true);
    f.a->handle_engine_event(ev(R"({"type":"routineResult","requestId":"op-new","ok":true})"));
    EXPECT_FALSE(f.a->ui.routine_form.open);
    EXPECT_FALSE(f.a->model.routine_error);
}

// Every launch result clears launching. Success toasts "Session started", adding ". " and the
// message or warning, and moves to the Agents panel; under a launch preview there is no toast, the
// panel stays, and launch_settle_at is set. A failure stays on New session with the message, or
// "unknown error", as the launch error.
TEST(EngineResults, LaunchResultTable) {
    struct Case {
        const char* name;
        const char* result;
        bool preview;
        const char* toast;
        std::optional<model::View> panel;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"started", R"("ok":true)", false, "Session started", model::View::Agents, std::nullopt},
        {"started with a note", R"("ok":true,"message":"in tmux")", false, "Session started. in tmux",
         model::View::Agents, std::nullopt},
        {"started with a warning", R"("ok":true,"warning":"slow disk")", false, "Session started. slow disk",
         model::View::Agents, std::nullopt},
        {"started under a preview", R"("ok":true)", true, "<none>", model::View::NewSession, std::nullopt},
        {"failed", R"("ok":false)", false, "<none>", model::View::NewSession, "unknown error"},
        {"failed with message", R"("ok":false,"message":"no folder")", false, "<none>",
         model::View::NewSession, "no folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.a->model.panel = model::View::NewSession;
        f.a->model.new_session.launching = true;
        if (c.preview) f.a->model.launch_preview = model::LaunchPreview{"claude", "go", "/p", {}};
        f.a->pending["shell-3"] = app::pending::Launch{};
        f.a->handle_engine_event(
            ev(std::string(R"({"type":"launchResult","requestId":"shell-3",)") + c.result + "}"));
        EXPECT_FALSE(f.a->model.new_session.launching);
        EXPECT_EQ(f.toast(), c.toast);
        EXPECT_EQ(f.a->model.panel, c.panel);
        EXPECT_EQ(f.a->model.new_session.launch_error, c.error);
        EXPECT_EQ(f.a->launch_settle_at.has_value(), c.preview);
    }
}

// A success naming a session is awaited for 30 seconds of the fake clock; the snapshot agent
// routed to that session (pv-1 via pty) ends the wait and opens its chat.
TEST(EngineResults, LaunchResultOpensTheAwaitedSessionAndRespectsDismissal) {
    Fixture f;
    f.a->pending["shell-3"] = app::pending::Launch{};
    f.a->handle_engine_event(
        ev(R"({"type":"launchResult","requestId":"shell-3","ok":true,"session":"pv-1"})"));
    ASSERT_TRUE(f.a->awaited_session);
    EXPECT_EQ(f.a->awaited_session->session, "pv-1");
    EXPECT_EQ(f.a->awaited_session->deadline - f.h.clock->at, 30s);
    f.a->handle_engine_event(ev(R"({"type":"snapshot","agents":[{"id":"t","kind":"claude","handle":"t",
        "route":{"via":"pty","session":"pv-1"}}]})"));
    EXPECT_FALSE(f.a->awaited_session);
    ASSERT_TRUE(f.a->model.chat);
    EXPECT_EQ(f.a->model.chat->agent_id, "t");

    // After the user dismissed the launch, a success neither waits for the session nor leaves the
    // Inbox; it resets the dismissal and shows the plain toast.
    Fixture g;
    g.a->model.panel = model::View::Inbox;
    g.a->launch_dismissed = true;
    g.a->pending["shell-3"] = app::pending::Launch{};
    g.a->handle_engine_event(
        ev(R"({"type":"launchResult","requestId":"shell-3","ok":true,"session":"pv-1"})"));
    EXPECT_FALSE(g.a->awaited_session);
    EXPECT_EQ(g.a->model.panel, model::View::Inbox);
    EXPECT_FALSE(g.a->launch_dismissed);
    EXPECT_EQ(g.toast(), "Session started");
}

// An unknown requestId, or none at all, changes nothing for launch, reply, attach and models
// results.
TEST(EngineResults, ResultsWithoutTheirEntryChangeNothing) {
    const char* results[] = {
        R"({"type":"launchResult","requestId":"shell-77","ok":true})",
        R"({"type":"launchResult","ok":true})",
        R"({"type":"replyResult","requestId":"shell-77","ok":false})",
        R"({"type":"attachResult","requestId":"shell-77","ok":false})",
        R"({"type":"models","requestId":"shell-77","kind":"claude","choosable":true})",
    };
    for (const char* text : results) {
        SCOPED_TRACE(text);
        Fixture f;
        f.a->model.new_session.launching = true;
        f.a->model.panel = model::View::NewSession;
        f.a->handle_engine_event(ev(text));
        EXPECT_TRUE(f.a->model.new_session.launching);
        EXPECT_EQ(f.a->model.panel, model::View::NewSession);
        EXPECT_FALSE(f.a->model.toast);
        EXPECT_TRUE(f.a->model.new_session.models.empty());
    }
    // An entry of another kind is used up and nothing else happens.
    Fixture f;
    f.a->model.new_session.launching = true;
    f.a->pending["shell-2"] = app::pending::Focus{"a1"};
    f.a->handle_engine_event(ev(R"({"type":"launchResult","requestId":"shell-2","ok":false})"));
    EXPECT_TRUE(f.a->pending.empty());
    EXPECT_TRUE(f.a->model.new_session.launching);
    EXPECT_FALSE(f.a->model.toast);
}

// Models are stored only when the result's kind matches the entry's kind: shell-1 expects claude
// and gets claude; shell-2 expects codex but the result says claude, so nothing is stored under
// codex. Both entries are consumed either way.
TEST(EngineResults, ModelsGoToTheirKind) {
    Fixture f;
    f.a->pending["shell-1"] = app::pending::Models{"claude"};
    f.a->pending["shell-2"] = app::pending::Models{"codex"};
    f.a->handle_engine_event(ev(R"({"type":"models","requestId":"shell-1","kind":"claude","choosable":true,
        "models":[{"id":"opus","label":"Opus"}]})"));
    ASSERT_TRUE(f.a->model.new_session.models.contains("claude"));
    EXPECT_EQ(f.a->model.new_session.models["claude"].models.size(), 1u);
    f.a->handle_engine_event(
        ev(R"({"type":"models","requestId":"shell-2","kind":"claude","choosable":true})"));
    EXPECT_FALSE(f.a->model.new_session.models.contains("codex"));
    EXPECT_TRUE(f.a->pending.empty());
}

TEST(EngineResults, HistoryFillsTheChatOfItsSlotOnly) {
    Fixture f;
    f.a->model.chat = model::Chat{};
    f.a->model.chat->agent_id = "a1";
    f.a->model.chat->loading = true;
    // The second request replaces the first: history_request moves to shell-2 and shell-1's
    // pending entry is dropped, so its late result is ignored and the chat stays loading.
    f.a->request_chat_history();
    f.a->request_chat_history();
    EXPECT_EQ(f.a->history_request, "shell-2");
    EXPECT_FALSE(f.a->pending.contains("shell-1"));

    // The older request's result is dropped.
    f.a->handle_engine_event(ev(R"({"type":"historyResult","requestId":"shell-1","agentId":"a1",
        "messages":[{"role":"user","text":"old"}]})"));
    EXPECT_TRUE(f.a->model.chat->messages.empty());
    EXPECT_TRUE(f.a->model.chat->loading);

    f.a->model.launch_preview = model::LaunchPreview{"claude", "go", "/p", {}};
    // The current request's result ends loading, takes supported from the event, keeps both
    // messages and clears any launch preview.
    f.a->handle_engine_event(
        ev(R"({"type":"historyResult","requestId":"shell-2","agentId":"a1","supported":false,
        "messages":[{"role":"user","text":"hi"},{"role":"agent","text":"hello"}]})"));
    EXPECT_FALSE(f.a->history_request);
    EXPECT_FALSE(f.a->pending.contains("shell-2"));
    EXPECT_FALSE(f.a->model.chat->loading);
    EXPECT_FALSE(f.a->model.chat->supported);
    EXPECT_EQ(f.a->model.chat->messages.size(), 2u);
    EXPECT_FALSE(f.a->model.launch_preview);

    // Busy, or another agent's: the slot is freed, the chat stays.
    f.a->request_chat_history();
    // This third request is shell-3; a busy result frees history_request without replacing the two
    // messages already shown.
    f.a->handle_engine_event(
        ev(R"({"type":"historyResult","requestId":"shell-3","agentId":"a1","busy":true,"messages":[]})"));
    EXPECT_FALSE(f.a->history_request);
    EXPECT_EQ(f.a->model.chat->messages.size(), 2u);
}

// A result matching ask_watch.request_id goes to the watched chat. A messages field that is not a
// list gives an empty list, supported stays true when the field is absent, and both the request id
// and the pending entry are cleared.
TEST(EngineResults, AskWatchHistoryComesFirst) {
    Fixture f;
    f.a->model.assistant.watched = model::Chat{};
    f.a->model.assistant.watched->agent_id = "a1";
    f.a->model.assistant.watched->loading = true;
    f.a->ask_watch.request_id = "shell-5";
    f.a->pending["shell-5"] = app::pending::History{};
    f.a->handle_engine_event(ev(R"({"type":"historyResult","requestId":"shell-5","agentId":"a1",
        "messages":"not a list"})"));
    EXPECT_FALSE(f.a->ask_watch.request_id);
    EXPECT_TRUE(f.a->pending.empty());
    EXPECT_FALSE(f.a->model.assistant.watched->loading);
    EXPECT_TRUE(f.a->model.assistant.watched->supported);
    EXPECT_TRUE(f.a->model.assistant.watched->messages.empty());
}

}  // namespace
