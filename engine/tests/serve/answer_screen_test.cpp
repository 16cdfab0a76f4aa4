// The screen waits around an answer, on a set clock that only the waits'
// own sleeps move: a screen scripted over time settles after the quiet time
// or at the bound, and a screen that moves after typing is told apart from
// one that never does.
#include "serve/answer_screen.h"

#include <gtest/gtest.h>

#include "support/serve_fakes.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing_support::FakeClock;

// What the screen shows from a time on (ms after the wait began); none:
// it can't be read.
struct Shown {
    int from_ms;
    std::optional<std::string> text;
};

// A screen that follows its script on `clock`, counting its looks.
struct ScriptedScreen {
    FakeClock& clock;
    FakeClock::time_point start;
    std::vector<Shown> script;
    int looks = 0;

    serve::ScreenLook look() {
        return [this]() -> std::optional<std::string> {
            ++looks;
            const auto at = std::chrono::duration_cast<milliseconds>(clock.now() - start).count();
            std::optional<std::string> shown;
            for (const Shown& s : script)
                if (s.from_ms <= at) shown = s.text;
            return shown;
        };
    }
};

// A spinner: a new frame every `every_ms` from 0 to `until_ms`, then still.
std::vector<Shown> spinner(int every_ms, int until_ms) {
    std::vector<Shown> out;
    for (int t = 0, frame = 0; t <= until_ms; t += every_ms, ++frame)
        out.push_back({t, "working " + std::to_string(frame)});
    return out;
}

serve::AnswerWaits waits_on(FakeClock& clock) {
    serve::AnswerWaits w;  // the standard times
    w.sleep = [&clock](milliseconds d) { clock.advance(d); };
    return w;
}

TEST(AnswerScreen, WaitsForTheScreenToSettle) {
    struct Row {
        const char* name;
        std::vector<Shown> script;
        std::optional<std::string> want;
        int want_ms;  // when the wait ended
    };
    const Row rows[] = {
        {"set-1 a still screen settles after the quiet time", {{0, "dialog"}}, "dialog", 150},
        {"set-2 a spinner, then the dialog: settles on the dialog",
         [] {
             auto s = spinner(100, 500);
             s.push_back({600, "dialog"});
             return s;
         }(),
         "dialog", 750},
        {"set-3 a screen that never stops changing: typed at the bound", spinner(50, 5000), "working 40",
         2000},
        {"set-4 a screen that can't be read: no wait", {{0, std::nullopt}}, std::nullopt, 0},
        {"set-5 a screen that goes during the wait", {{0, "dialog"}, {60, std::nullopt}}, std::nullopt, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeClock clock;
        ScriptedScreen screen{clock, clock.now(), row.script};
        const auto got = serve::wait_screen_settled(screen.look(), waits_on(clock), clock);
        EXPECT_EQ(got, row.want);
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(clock.now() - screen.start).count(), row.want_ms);
    }
}

// A dialog takes keys a little after it is drawn: an answer to a prompt
// whose event is younger than the minimum age waits for the rest of it, a
// still screen or not; an old prompt only waits for the quiet time.
TEST(AnswerScreen, AYoungPromptWaitsForItsMinimumAge) {
    struct Row {
        const char* name;
        std::optional<int> event_age_ms;  // how old the prompt's event is when the wait begins
        std::vector<Shown> script;
        int want_ms;
    };
    const Row rows[] = {
        {"age-1 an event just now: typed at the minimum age", 0, {{0, "dialog"}}, 1000},
        {"age-2 an event 700 ms ago: 300 ms more", 700, {{0, "dialog"}}, 300},
        {"age-3 an old event: the quiet time alone", 5000, {{0, "dialog"}}, 150},
        {"age-4 no event time: the quiet time alone", std::nullopt, {{0, "dialog"}}, 150},
        {"age-5 drawn at 950 ms: a quiet time after the look that saw it",
         0,
         {{0, "spinner"}, {950, "dialog"}},
         1110},
        {"age-6 never still: the bound holds", 0, spinner(50, 5000), 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeClock clock;
        ScriptedScreen screen{clock, clock.now(), row.script};
        const serve::AnswerWaits waits = waits_on(clock);
        std::optional<std::uint64_t> event;
        if (row.event_age_ms) event = clock.unix_millis() - static_cast<std::uint64_t>(*row.event_age_ms);
        const auto left = serve::prompt_age_left(event, waits, clock);
        EXPECT_TRUE(serve::wait_screen_settled(screen.look(), waits, clock, left).has_value());
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(clock.now() - screen.start).count(), row.want_ms);
    }
}

TEST(AnswerScreen, WatchesForTheScreenToMoveAfterTyping) {
    struct Row {
        const char* name;
        std::vector<Shown> script;
        bool want;
        int want_ms;
    };
    const Row rows[] = {
        {"mov-1 the dialog closes a moment after the keys", {{0, "dialog"}, {300, "running"}}, true, 300},
        {"mov-2 already moved at the first look", {{0, "running"}}, true, 0},
        {"mov-3 nothing moves: false at the bound", {{0, "dialog"}}, false, 2000},
        {"mov-4 a screen that can't be read any more counts as moved",
         {{0, "dialog"}, {100, std::nullopt}},
         true,
         100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeClock clock;
        ScriptedScreen screen{clock, clock.now(), row.script};
        EXPECT_EQ(serve::wait_screen_moved(screen.look(), "dialog", waits_on(clock), clock), row.want);
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(clock.now() - screen.start).count(), row.want_ms);
        // It looks about once a poll, never in a busy loop.
        EXPECT_LE(screen.looks, row.want_ms / serve::kScreenPollMs.count() + 2);
    }
}

TEST(AnswerScreen, OnlyPtyAndTmuxScreensAreRead) {
    model::Agent a;
    a.route.via = model::Route::Pty{"s1"};
    EXPECT_TRUE(serve::agent_screen(a));
    a.route.via = model::Route::Tmux{};
    EXPECT_FALSE(serve::agent_screen(a));  // no pane known
    a.tmux = model::TmuxPane{std::nullopt, "t:0.0", "%1"};
    EXPECT_TRUE(serve::agent_screen(a));
    a.route.via = model::Route::None{};
    EXPECT_FALSE(serve::agent_screen(a));
    a.route.via = model::Route::Cmux{"w", "s"};
    EXPECT_FALSE(serve::agent_screen(a));
}

}  // namespace
