// The typing delivery body: typing failures become outcomes by their kind,
// the maker's canvas keeps its length limit, and a send without the bus is
// typed with a line on standard error.
#include "serve/typing_body.h"

#include <gtest/gtest.h>

namespace {

// Time is fixed at one hour past the clock's epoch, so a deadline can be set exactly at now or a
// known amount after it. unix_millis always returns 0.
class StillClock final : public runtime::Clock {
public:
    time_point at = time_point{} + std::chrono::hours(1);
    time_point now() const override { return at; }
    std::uint64_t unix_millis() const override { return 0; }
};

struct Want {
    std::size_t kind;  // index in DeliveryOutcome::v
    std::string code;
    std::string message;
};

// Failed gives its code and message, and Uncertain gives its detail as the message with an empty
// code. Any other alternative gives only its index.
Want seen(const serve::DeliveryOutcome& o) {
    if (auto* f = std::get_if<serve::DeliveryOutcome::Failed>(&o.v))
        return {o.v.index(), f->code, f->message};
    if (auto* u = std::get_if<serve::DeliveryOutcome::Uncertain>(&o.v)) return {o.v.index(), "", u->detail};
    return {o.v.index(), "", ""};
}

TEST(TypingBody, OutcomesByRouteAndKind) {
    StillClock clock;
    auto body = serve::make_typing_body(clock);
    model::Agent plain;
    plain.handle = "claude-9";
    plain.route.via = model::Route::None{};
    model::Agent canvas = plain;
    canvas.route.via = model::Route::Vesmark{"c", "n"};
    // Row body-1.7 expects index 0 with no code or message.
    constexpr std::size_t kFailed = 2;
    struct Row {
        const char* name;
        const model::Agent* agent;
        serve::Delivery delivery;
        bool late;
        Want want;
    };
    // Rows 1.3 and 1.4 place the canvas limit at 8000. At 8000 characters the text passes the
    // length check and reaches the route's own refusal; at 8001 it fails with message_too_long.
    const Row rows[] = {
        {"body-1.1 a plain terminal refuses a reply",
         &plain,
         {serve::Delivery::Text{"hi"}},
         false,
         {kFailed, "send_failed", "Pyrvane can't type into this terminal yet"}},
        {"body-1.2 keys for the canvas",
         &canvas,
         {serve::Delivery::Keys{std::nullopt, {model::Key::tab()}}},
         false,
         {kFailed, "send_failed", "single keys aren't supported for Vesmark's agents yet"}},
        {"body-1.3 8,000 characters go on",
         &canvas,
         {serve::Delivery::Text{std::string(8000, 'x')}},
         false,
         {kFailed, "send_failed", "replies to Vesmark's agents go through Vesmark"}},
        {"body-1.4 8,001 characters are too long",
         &canvas,
         {serve::Delivery::Text{std::string(8001, 'x')}},
         false,
         {kFailed, "message_too_long",
          "Vesmark accepts at most 8,000 characters per message. Shorten the message; nothing was sent."}},
        {"body-1.5 a send without bus falls back to typing",
         &plain,
         {serve::Delivery::Send{"hi", "k"}},
         false,
         {kFailed, "send_failed", "Pyrvane can't type into this terminal yet"}},
        {"body-1.6 a send with no time left",
         &plain,
         {serve::Delivery::Send{"hi", "k"}},
         true,
         {kFailed, "expired", "Pyrvane couldn't get to it in time. Nothing was sent."}},
        {"body-1.7 focus of a plain terminal without host",
         &plain,
         {serve::Delivery::Focus{}},
         false,
         {0, "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Late rows set the deadline equal to now, so no time is left. The other rows get 15
        // seconds.
        const auto deadline = row.late ? clock.at : clock.at + std::chrono::seconds(15);
        // Standard error is captured around deliver so the fallback line can be checked.
        testing::internal::CaptureStderr();
        const Want got = seen(body->deliver(*row.agent, row.delivery, deadline));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.kind, row.want.kind);
        EXPECT_EQ(got.code, row.want.code);
        EXPECT_EQ(got.message, row.want.message);
        // The fallback line is checked only for a Send that still has time left.
        if (std::holds_alternative<serve::Delivery::Send>(row.delivery.v) && !row.late) {
            EXPECT_NE(
                err.find(
                    "pyrvane: Vesmark Bus didn't take a message for @claude-9, typing it instead: not on "
                    "Vesmark Bus"),
                std::string::npos)
                << err;
        }
    }
}

TEST(TypingBody, ASendToABusAgentGoesThroughTheBus) {
    StillClock clock;
    using Kind = bus::BusSendOutcome::Kind;
    struct Call {
        std::string agent, text, id;
        runtime::Clock::time_point deadline;
    };
    std::vector<Call> calls;
    bus::BusSendOutcome answer;
    // The last argument stands in for the bus send. It records each call and returns whatever the
    // current row put in answer.
    auto body = serve::make_typing_body(clock, serve::AnswerWaits::standard(),
                                        [&](const std::string& agent, const std::string& text,
                                            const std::string& id, runtime::Clock::time_point deadline) {
                                            calls.push_back({agent, text, id, deadline});
                                            return answer;
                                        });
    model::Agent agent;
    agent.handle = "claude-9";
    agent.route.via = model::Route::None{};
    // With bus_id set, a Send goes to the bus. The recorded calls show that the bus_id is passed,
    // not the handle.
    agent.bus_id = "pyrvane-claude-1a2b3c4d";
    constexpr std::size_t kFailed = 2, kUncertain = 3;
    struct Row {
        const char* name;
        bus::BusSendOutcome answer;
        bool late;  // the deadline has passed when the bus answers
        Want want;
        const char* stderr_line;  // a part of standard error; null: nothing
    };
    // Posted becomes Uncertain, because the message is in the inbox but telling the agent fails or
    // time runs out. Unconfirmed is Uncertain and carries the helper's detail. OutOfTime, and
    // NotPosted with no time left, fail as expired. NotPosted with time left is typed instead, and
    // the reason goes to standard error.
    const Row rows[] = {
        {"taken, telling the agent fails",
         {Kind::Posted, ""},
         false,
         {kUncertain, "",
          "it's in its Vesmark Bus inbox, but Pyrvane couldn't tell it so (Pyrvane can't type into this "
          "terminal yet). Try again to tell it."},
         nullptr},
        {"taken, no time left to tell",
         {Kind::Posted, ""},
         true,
         {kUncertain, "",
          "it's in its Vesmark Bus inbox, but time ran out before Pyrvane could tell it. Try again to tell "
          "it."},
         nullptr},
        {"unconfirmed",
         {Kind::Unconfirmed, "helper timed out"},
         false,
         {kUncertain, "",
          "Pyrvane couldn't confirm Vesmark Bus took it (helper timed out). Try again: if it did, it won't "
          "arrive "
          "twice."},
         nullptr},
        {"out of time",
         {Kind::OutOfTime, ""},
         false,
         {kFailed, "expired", "Pyrvane couldn't get to it in time. Nothing was sent."},
         nullptr},
        {"not taken is typed instead",
         {Kind::NotPosted, "Vesmark Bus didn't take it: scope not found"},
         false,
         {kFailed, "send_failed", "Pyrvane can't type into this terminal yet"},
         "pyrvane: Vesmark Bus didn't take a message for @claude-9, typing it instead: Vesmark Bus didn't "
         "take "
         "it: scope not found\n"},
        {"not taken with no time left",
         {Kind::NotPosted, "Vesmark Bus didn't start"},
         true,
         {kFailed, "expired", "Pyrvane couldn't get to it in time. Nothing was sent."},
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The calls are cleared for each row, so the count check below covers only this row's
        // delivery.
        calls.clear();
        answer = row.answer;
        const auto deadline = row.late ? clock.at : clock.at + std::chrono::seconds(15);
        testing::internal::CaptureStderr();
        const Want got = seen(body->deliver(agent, {serve::Delivery::Send{"hello", "key-7"}}, deadline));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.kind, row.want.kind);
        EXPECT_EQ(got.code, row.want.code);
        EXPECT_EQ(got.message, row.want.message);
        // A null stderr_line means standard error must stay empty.
        if (row.stderr_line)
            EXPECT_NE(err.find(row.stderr_line), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        // Every row calls the bus exactly once, even the late ones, and the deadline is passed
        // through unchanged.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].agent, "pyrvane-claude-1a2b3c4d");
        EXPECT_EQ(calls[0].text, "hello");
        EXPECT_EQ(calls[0].id, "key-7");
        EXPECT_EQ(calls[0].deadline, deadline);
    }
}

TEST(TypingBody, UncertainIsTheErrorsOwnKind) {
    // An uncertain typing status becomes Uncertain, with the error's text as its detail.
    const auto uncertain = serve::outcome_from_error(
        launch::TypingStatus::uncertain(pv::Error("the text went in but Enter didn't (boom)")));
    ASSERT_TRUE(std::holds_alternative<serve::DeliveryOutcome::Uncertain>(uncertain.v));
    EXPECT_EQ(std::get<serve::DeliveryOutcome::Uncertain>(uncertain.v).detail,
              "the text went in but Enter didn't (boom)");
    const auto plain =
        serve::outcome_from_error(launch::TypingStatus(pv::Error("x").context("@a's session")));
    ASSERT_NE(plain.failure(), nullptr);
    EXPECT_EQ(plain.failure()->code, "send_failed");
    EXPECT_EQ(plain.failure()->message, "@a's session: x");
}

}  // namespace
