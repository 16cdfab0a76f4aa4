// Show me's actions against a scripted engine and a fake AI service: the
// three refusals, the old run's stop before the new start, the step words,
// the round object handed to the AI, the failed run and the switch to the
// maker's AI.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "fake_backends.h"

namespace {

using app_test::Harness;
using pv::json::Value;
using namespace std::chrono_literals;

Value ev(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// Keys are sorted before compacting so the expected strings below are stable.
std::string text(const Value& v) { return pv::json::compact(pv::json::to_sorted(v)); }

// The fake backends are installed before make so the app uses them. The account is signed in with
// a token valid for an hour and no own key, and the engine lines are cleared so only the test's
// own sends show.
struct Fixture {
    Harness h;
    std::shared_ptr<app_test::FakeBackends> fake = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    Fixture() {
        h.backends = fake;
        a = h.make();
        a->model.account.signed_in = model::Account{"ada@example.com"};
        a->account_session = os::AccountSession{"token-1", std::chrono::steady_clock::now() + 1h};
        a->model.own_key.status.state = model::KeyStatus::State::Missing;
        h.engine->lines.clear();
    }
    std::vector<std::string>& lines() { return h.engine->lines; }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    std::string run() const { return a->show_me.run_id.value_or(""); }
    // A started run whose capture came back.
    void captured() {
        // This starts a run and fills in capture c1 with a small picture of 1600 x 900, then
        // clears the start line.
        a->start_show_me("where is save");
        a->show_me.capture_id = "c1";
        a->show_me.picture = std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF};
        a->show_me.image_width = 1600;
        a->show_me.image_height = 900;
        lines().clear();
    }
    // Asks arrive from a worker thread, so this polls under the fake's mutex every 1 ms for up to
    // 10 seconds. It returns whatever is there at the timeout so the count assertions report the
    // real number.
    std::vector<worker::AskCall> asks_after(std::size_t n) {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            {
                std::lock_guard lock(fake->mu);
                if (fake->asks.size() >= n) return fake->asks;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard lock(fake->mu);
        return fake->asks;
    }
};

TEST(ShowMeActions, RefusedStartsShowTheirToastAndChangeNothing) {
    struct Case {
        const char* name;
        bool pref;
        bool signed_in;
        std::string goal;
        std::string toast;
        std::optional<model::View> view;
    };
    // The refusals are: the setting turned off, signed out (which also opens the account panel), a
    // goal of whitespace only (including an ideographic space), and an empty goal.
    const std::vector<Case> cases = {
        {"off", false, true, "save", "Show me is turned off in Settings", std::nullopt},
        {"signed out", true, false, "save", "Sign in to Vesmark to use Show me", model::View::Vesmark},
        {"blank", true, true, " \t\u3000\n", "Type what you want Pyrvane to show you", std::nullopt},
        {"empty", true, true, "", "Type what you want Pyrvane to show you", std::nullopt},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.a->model.prefs.show_me = c.pref;
        if (!c.signed_in) f.a->model.account.signed_in.reset();
        f.a->start_show_me(c.goal);
        EXPECT_EQ(f.toast(), c.toast) << c.name;
        EXPECT_EQ(f.a->model.panel, c.view) << c.name;
        EXPECT_TRUE(f.lines().empty()) << c.name;
        EXPECT_FALSE(f.a->show_me.run_id) << c.name;
        EXPECT_FALSE(f.a->model.guide) << c.name;
    }
}

TEST(ShowMeActions, StartStopsTheOldRunFirstAndShowsLooking) {
    Fixture f;
    // The surrounding blanks are trimmed; the guide shows the goal without them.
    f.a->start_show_me("  where is save  ");
    const std::string first = f.run();
    // The run id is a fresh 36-character string.
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(f.lines(), std::vector<std::string>{R"({"runId":")" + first + R"(","type":"show.start"})"});
    EXPECT_EQ(text(*f.a->model.guide), R"({"phase":"looking","question":"where is save","step":1})");
    EXPECT_EQ(f.a->model.panel, model::View::ShowMe);
    auto cancel = f.a->show_me.cancel;
    f.lines().clear();
    // A second start first sends show.stop for the old run and sets its cancel flag, then sends
    // show.start with a new id.
    f.a->start_show_me("print");
    EXPECT_NE(f.run(), first);
    EXPECT_TRUE(cancel->load());
    EXPECT_EQ(f.lines(), (std::vector<std::string>{R"({"runId":")" + first + R"(","type":"show.stop"})",
                                                   R"({"runId":")" + f.run() + R"(","type":"show.start"})"}));
}

TEST(ShowMeActions, TheGoalKeepsFourThousandCharactersNotBytes) {
    Fixture f;
    std::string goal;
    // 4100 two-byte characters make 8200 bytes. Keeping 4000 characters leaves 8000 bytes, so the
    // cut counts characters and never splits one.
    for (int i = 0; i < 4100; ++i) goal += "é";  // two bytes each
    f.a->start_show_me(goal);
    EXPECT_EQ(f.a->show_me.question.size(), 8000u);
}

TEST(ShowMeActions, StepWordsAndStop) {
    struct Case {
        std::string word;
        std::uint64_t step;
        std::string type;
        std::uint64_t sent;
    };
    // "next" from step 0 sends 1, "next" from step 3 sends 3, and "again" sends the current step
    // 2.
    for (const Case& c : {Case{"next", 0, "show.next", 1}, Case{"next", 3, "show.next", 3},
                          Case{"again", 2, "show.again", 2}}) {
        Fixture f;
        f.captured();
        f.a->show_me.step = c.step;
        // A scheduled next step must be cancelled by any step word.
        f.a->show_me.next_at = f.h.clock->now() + 1s;
        // A default link has its own stop flag. The action must set it and drop the overlay.
        f.a->show_me.overlay = os::OverlayLink{};
        auto stop = f.a->show_me.overlay->stop;
        f.a->send_show_me_action(c.word);
        EXPECT_EQ(f.lines(),
                  std::vector<std::string>{R"({"runId":")" + f.run() + R"(","step":)" +
                                           std::to_string(c.sent) + R"(,"type":")" + c.type + R"("})"})
            << c.word;
        EXPECT_FALSE(f.a->show_me.next_at);
        EXPECT_TRUE(f.a->show_me.awaiting_capture);
        EXPECT_FALSE(f.a->show_me.overlay);
        EXPECT_TRUE(stop->load());
    }
    Fixture f;
    // With no run, a step word sends nothing.
    f.a->send_show_me_action("next");  // no run
    EXPECT_TRUE(f.lines().empty());
    f.captured();
    const std::string run = f.run();
    // The stop button sends show.stop, then clears the run, the guide and the panel.
    f.a->apply_action(app::Action::ShowMeButton{"stop"});
    EXPECT_EQ(f.lines(), std::vector<std::string>{R"({"runId":")" + run + R"(","type":"show.stop"})"});
    EXPECT_FALSE(f.a->show_me.run_id);
    EXPECT_FALSE(f.a->model.guide);
    EXPECT_FALSE(f.a->model.panel);
}

TEST(ShowMeActions, RoundObjectFromTheQuery) {
    struct Case {
        const char* query;
        const char* guidance;  // without roundId
        std::uint64_t round;
        std::string capture;
    };
    // A full query is copied into guidance. Empty or wrong-typed fields become round 0, captureId
    // "", or null. goalId is included only when it is a string. imageSize always comes from the
    // capture.
    const std::vector<Case> cases = {
        {R"({"round":2,"captureId":"c1","step":1,"elements":[1],"shown":[],"goalId":"g"})",
         R"({"captureId":"c1","elements":[1],"goalId":"g","imageSize":[1600,900],"shown":[],"step":1})", 2,
         "c1"},
        {R"({})", R"({"captureId":"","elements":null,"imageSize":[1600,900],"shown":null,"step":null})", 0,
         ""},
        {R"({"round":-1,"captureId":7,"goalId":5})",
         R"({"captureId":"","elements":null,"imageSize":[1600,900],"shown":null,"step":null})", 0, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.captured();
        // A new round must clear any fix and the old instruction.
        f.a->show_me.fix = model::Fix::EditKey;
        f.a->show_me.instruction = "old";
        f.a->run_show_me_round(ev(c.query));
        EXPECT_EQ(f.a->show_me.round, c.round) << c.query;
        EXPECT_FALSE(f.a->show_me.fix);
        EXPECT_EQ(f.a->show_me.instruction, "");
        auto asks = f.asks_after(1);
        ASSERT_EQ(asks.size(), 1u) << c.query;
        const auto& r = asks[0].request;
        EXPECT_EQ(r.question, "where is save");
        EXPECT_EQ(r.mode, std::optional<std::string>("show"));
        EXPECT_EQ(r.image, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
        // The own key is missing, so the ask goes to the account with its token.
        EXPECT_FALSE(r.use_own_key);
        EXPECT_EQ(asks[0].access_token, std::optional<std::string>("token-1"));
        ASSERT_TRUE(r.guidance);
        Value g = *r.guidance;
        // roundId is fresh for each round, so it is checked for length and then removed before the
        // fixed comparison.
        const Value* id = g.find("roundId");
        ASSERT_TRUE(id && id->is_string());
        EXPECT_EQ(id->as_string().size(), 36u);
        std::erase_if(g.members(), [](const auto& m) { return m.key == "roundId"; });
        EXPECT_EQ(text(g), c.guidance) << c.query;
    }
}

TEST(ShowMeActions, RoundsDroppedWithoutPictureAccountOrAfterCancel) {
    struct Case {
        const char* name;
        std::function<void(app::App&)> set;
    };
    const std::vector<Case> cases = {
        {"no picture", [](app::App& a) { a.show_me.picture.reset(); }},
        {"signed out", [](app::App& a) { a.account_session.reset(); }},
        {"cancelled", [](app::App& a) { a.show_me.cancel->store(true); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.captured();
        c.set(*f.a);
        // In each case the round is dropped and last_round stays empty.
        f.a->run_show_me_round(ev(R"({"round":1})"));
        EXPECT_FALSE(f.a->show_me.last_round) << c.name;
    }
}

TEST(ShowMeActions, FailedRunStopsTheEngineAndKeepsTheQuestion) {
    Fixture f;
    f.captured();
    f.a->show_me.overlay = os::OverlayLink{};
    auto stop = f.a->show_me.overlay->stop;
    f.a->show_me.next_at = f.h.clock->now();
    // Failing sends show.stop and shows the message with the question. It also sets cancel, stops
    // the overlay and clears a pending next step.
    f.a->set_show_me_failed("Couldn't observe the desktop windows");
    EXPECT_EQ(f.lines(), std::vector<std::string>{R"({"runId":")" + f.run() + R"(","type":"show.stop"})"});
    EXPECT_EQ(
        text(*f.a->model.guide),
        R"({"message":"Couldn't observe the desktop windows","phase":"failed","question":"where is save"})");
    EXPECT_TRUE(f.a->show_me.cancel->load());
    EXPECT_TRUE(stop->load());
    EXPECT_FALSE(f.a->show_me.next_at);
    EXPECT_TRUE(f.a->show_me.run_id);  // kept until the next start or stop
}

TEST(ShowMeActions, MakersAiOnlyAfterTheUseVesmarkFixAndForEveryLaterRound) {
    Fixture f;
    // With a saved own key, the first round uses it.
    f.a->model.own_key.status.state = model::KeyStatus::State::Saved;
    f.captured();
    // Without a fix, the retry sends nothing.
    f.a->retry_show_me_with_vesmark_ai();  // no fix yet: nothing
    f.a->run_show_me_round(ev(R"({"round":1,"captureId":"c1"})"));
    ASSERT_EQ(f.asks_after(1).size(), 1u);
    EXPECT_TRUE(f.asks_after(1)[0].request.use_own_key);

    f.a->show_me.fix = model::Fix::EditKey;
    f.a->retry_show_me_with_vesmark_ai();  // another fix: nothing
    // asks_after(2) waits its full 10 seconds here and must still find a single ask.
    EXPECT_EQ(f.asks_after(2).size(), 1u);

    // With the fix set on this line, the retry resends the round without the own key.
    f.a->show_me.fix = model::Fix::UseVesmark;
    f.a->show_me.via = "your OpenAI key";
    f.a->model.guide = ev(R"({"phase":"looking","message":"m","fix":"useVesmark","via":"v","question":"q"})");
    f.a->retry_show_me_with_vesmark_ai();
    auto asks = f.asks_after(2);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_FALSE(asks[1].request.use_own_key);
    EXPECT_TRUE(f.a->show_me.use_vesmark_ai);
    EXPECT_FALSE(f.a->show_me.via);
    // The guide loses its message, fix and via, keeping phase and question.
    EXPECT_EQ(text(*f.a->model.guide), R"({"phase":"looking","question":"q"})");
    {
        std::lock_guard lock(f.fake->mu);
        EXPECT_EQ(f.fake->events.back(), "own_key_fallback {}");
    }
    // Later rounds also skip the own key, because the flag set by the retry stays on.
    f.a->run_show_me_round(ev(R"({"round":2,"captureId":"c1"})"));
    asks = f.asks_after(3);
    ASSERT_EQ(asks.size(), 3u);
    EXPECT_FALSE(asks[2].request.use_own_key);
}

}  // namespace
