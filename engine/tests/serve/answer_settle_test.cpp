// Keys that answer a prompt, as the worker settles them: they wait for the
// body's settled screen before the last prompt check, and after typing a
// screen that never moved under a prompt still open is Uncertain, not done.
// Everything else is typed as before, without a wait or a look.
#include <gtest/gtest.h>

#include "serve/delivery_worker.h"
#include "serve/result_event.h"
#include "support/serve_fakes.h"

namespace {

using namespace std::chrono_literals;
using serve::Delivery;
using serve::DeliveryOutcome;
using testing_support::BodyLog;
using testing_support::FakeBody;
using testing_support::FakeClock;

// Indices of the alternatives in DeliveryOutcome::v, compared against got.v.index(); no row here
// expects index 1.
constexpr std::size_t kDone = 0, kFailed = 2, kUncertain = 3;

// One case of settle_job: the delivery, how the fake body's screen behaves, what happens during
// the wait, and the outcome and body steps expected.
struct AnswerRow {
    const char* name;
    Delivery delivery;
    std::optional<std::string> screen;  // the settled screen; none: the route's can't be read
    // Whether the fake body reports a change from the settled screen when looked at after typing;
    // true gives Done at once (ans-1).
    bool screen_moves;
    // What happens during the wait and after typing.
    enum class Meanwhile { Nothing, PromptAnswered, DeadlinePasses, CancelComes } during_wait;
    // Clears the open prompts right after the keys go in, so an unmoved screen still ends Done
    // because the prompt is gone (ans-3).
    bool prompt_closes_on_typing;
    std::size_t want_kind;  // index in DeliveryOutcome::v
    std::string want_text;  // the failure's code, or the Uncertain detail
    // The body's log in order: "settle" is the wait, "keys:1@p1" the keys typed for prompt p1,
    // "moved:dialog" the look after typing against the settled screen.
    std::vector<std::string> want_steps;
};

// A Keys delivery of the single character '1', tied to `prompt`; with no prompt it answers
// nothing, so ans-8 logs only "keys:1".
Delivery answer(std::optional<std::string> prompt) {
    return {Delivery::Keys{std::move(prompt), {model::Key::character(U'1')}}};
}

TEST(AnswerSettle, WaitsBeforeAndLooksAfterOnlyForAnswers) {
    using M = AnswerRow::Meanwhile;
    // clang-format off
    const AnswerRow rows[] = {
        {"ans-1 the screen moved after the keys",
         answer("p1"), "dialog", true, M::Nothing, false,
         kDone, "", {"settle", "keys:1@p1", "moved:dialog"}},
        {"ans-2 nothing moved and the prompt is still open",
         answer("p1"), "dialog", false, M::Nothing, false,
         kUncertain, std::string(serve::kAnswerUnseenText), {"settle", "keys:1@p1", "moved:dialog"}},
        {"ans-3 nothing moved but the prompt closed: taken without a redraw",
         answer("p1"), "dialog", false, M::Nothing, true,
         kDone, "", {"settle", "keys:1@p1", "moved:dialog"}},
        {"ans-4 answered in the terminal during the wait",
         answer("p1"), "dialog", true, M::PromptAnswered, false,
         kFailed, "prompt_changed", {"settle"}},
        {"ans-5 the deadline passed during the wait",
         answer("p1"), "dialog", true, M::DeadlinePasses, false,
         kFailed, "expired", {"settle"}},
        {"ans-6 canceled during the wait",
         answer("p1"), "dialog", true, M::CancelComes, false,
         kFailed, "canceled", {"settle"}},
        {"ans-7 a route whose screen can't be read: typed, never looked at",
         answer("p1"), std::nullopt, false, M::Nothing, false,
         kDone, "", {"settle", "keys:1@p1"}},
        {"ans-8 keys that answer no prompt neither wait nor look",
         answer(std::nullopt), "dialog", false, M::Nothing, false,
         kDone, "", {"keys:1"}},
        {"ans-9 a reply neither waits nor looks",
         {Delivery::Text{"hi"}}, "dialog", false, M::Nothing, false,
         kDone, "", {"hi"}},
    };
    // clang-format on
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeClock clock;
        computer::AppAccessGate gate;
        auto log = std::make_shared<BodyLog>();
        // p1 starts open so the final prompt check before typing passes unless a row clears it
        // during the wait.
        log->open_prompts = {"p1"};
        log->screen = row.screen;
        log->screen_moves = row.screen_moves;
        auto ticket = std::make_shared<serve::DeliveryTicket>(gate.access_epoch());
        // Runs while the body settles; every Meanwhile that fails the job leaves "settle" as the
        // only step, since the check after it stops before typing. 16s must pass the job's
        // kDeliveryWait deadline, as ans-5 expects "expired".
        log->on_settle = [&] {
            std::lock_guard lock(log->mu);
            if (row.during_wait == M::PromptAnswered) log->open_prompts.clear();
            if (row.during_wait == M::DeadlinePasses) clock.advance(16s);
            if (row.during_wait == M::CancelComes) ticket->cancel();
        };
        if (row.prompt_closes_on_typing)
            log->after_deliver = [&] {
                std::lock_guard lock(log->mu);
                log->open_prompts.clear();
            };
        FakeBody body(log);
        // The Pty route makes the agent's screen readable, so answers take the wait; ans-7 instead
        // gives the body no screen to read.
        serve::DeliveryJob job{model::Agent{}, row.delivery, clock.now() + serve::kDeliveryWait, ticket, {}};
        job.agent.route.via = model::Route::Pty{"s1"};

        const DeliveryOutcome got = serve::settle_job(job, body, serve::WorkerContext{&clock, &gate});
        EXPECT_EQ(got.v.index(), row.want_kind);
        // Failures carry their code and Uncertain its detail in want_text; Done rows leave it
        // empty and unchecked.
        if (const auto* f = got.failure()) {
            EXPECT_EQ(f->code, row.want_text);
        }
        if (const auto* u = std::get_if<DeliveryOutcome::Uncertain>(&got.v)) {
            EXPECT_EQ(u->detail, row.want_text);
        }
        EXPECT_EQ(log->steps, row.want_steps);
    }
}

// The Uncertain outcome becomes a failed replyResult whose error is "uncertain" and whose message
// tells the user to check the terminal.
TEST(AnswerSettle, AnUnseenAnswerReadsAsNotSureItWentIn) {
    const auto ev = serve::result_event(serve::kReplyResult, "a1",
                                        {DeliveryOutcome::Uncertain{std::string(serve::kAnswerUnseenText)}});
    EXPECT_EQ(
        pv::json::compact(ev),
        R"({"error":"uncertain","message":"Not sure it went in: the answer was typed, but the terminal )"
        R"(didn't change and the prompt is still open. Check the terminal before sending again.",)"
        R"("ok":false,"requestId":"a1","type":"replyResult"})");
}

}  // namespace
