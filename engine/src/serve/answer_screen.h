// The waits around keys that answer an agent's prompt, all in one place. An
// agent runs its hook (and Pyrvane learns of the prompt) a little before it
// draws the prompt's dialog, and keys that come before the dialog can be
// lost; so an answer first waits for the agent's screen to settle, and after
// typing watches for the screen to move. Only the routes whose screen
// Pyrvane can read wait: a hosted session (its screen model) and a tmux pane
// (capture-pane).
//
// Threads: the waits run on the calling thread (a delivery worker) and
// sleep it; they hold no state of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/agent.h"
#include "runtime/clock.h"

namespace serve {

// The screen counts as settled once it has shown the same text this long.
inline constexpr std::chrono::milliseconds kScreenQuietMs{150};
// Keys typed into a dialog in its first moments can be lost even once it is
// drawn (the agent takes keys a little after it draws, later still on a busy
// machine): an answer is typed no sooner than this after the prompt's event.
inline constexpr std::chrono::milliseconds kPromptMinAgeMs{1000};
// The most an answer waits for the screen to settle before typing anyway.
inline constexpr std::chrono::milliseconds kScreenSettleLimitMs{2000};
// The most it watches, after typing, for the screen to move.
inline constexpr std::chrono::milliseconds kScreenLookLimitMs{2000};
// Between two looks at the screen.
inline constexpr std::chrono::milliseconds kScreenPollMs{20};

struct AnswerWaits {
    std::chrono::milliseconds quiet = kScreenQuietMs;
    std::chrono::milliseconds min_age = kPromptMinAgeMs;
    std::chrono::milliseconds settle_limit = kScreenSettleLimitMs;
    std::chrono::milliseconds look_limit = kScreenLookLimitMs;
    std::chrono::milliseconds poll = kScreenPollMs;
    // How the waits pass time: sleeps the calling thread; tests move a fake
    // clock instead.
    std::function<void(std::chrono::milliseconds)> sleep;

    // The constants above with a sleep of the calling thread.
    static AnswerWaits standard();
};

// One look at the screen: its visible text, or none when it cannot be read.
using ScreenLook = std::function<std::optional<std::string>()>;

// The look at an agent's screen: the session's screen model for the pty
// route, `capture-pane -p` of its pane for the tmux route. Empty (no
// function) for every other route.
ScreenLook agent_screen(const model::Agent& agent);

// How long a prompt whose event came at `event_ms` (ms since the epoch) has
// still to wait to be `min_age` old; zero without an event time.
std::chrono::milliseconds prompt_age_left(std::optional<std::uint64_t> event_ms, const AnswerWaits& waits,
                                          const runtime::Clock& clock);

// Looks every `poll` until the screen has shown the same text for `quiet`
// and `age_left` has passed, or `settle_limit` has passed since the first
// look. Gives the last text it saw; none when the screen could not be read
// (then it does not wait).
std::optional<std::string> wait_screen_settled(
    const ScreenLook& look, const AnswerWaits& waits, const runtime::Clock& clock,
    std::chrono::milliseconds age_left = std::chrono::milliseconds(0));

// Looks every `poll` until the screen shows something other than `before`,
// for at most `look_limit`. False only when every look, the last one at
// the limit, showed exactly `before`; a screen that can no longer be read
// counts as moved (Pyrvane can't tell that it did not).
bool wait_screen_moved(const ScreenLook& look, const std::string& before, const AnswerWaits& waits,
                       const runtime::Clock& clock);

}  // namespace serve
