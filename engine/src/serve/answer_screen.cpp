/*
 * Implements the screen waits around typing an answer. agent_screen picks a reader for the agent's
 * route, and prompt_age_left turns the prompt's wall-clock time into a remaining wait. The two
 * loops poll the reader, reading elapsed time from the Clock passed in, so a test's sleep that
 * advances a fake clock drives them.
 */
#include "serve/answer_screen.h"

#include <algorithm>
#include <thread>
#include <variant>

#include "launch/tmux.h"
#include "pty/client.h"

namespace serve {

namespace {

using std::chrono::milliseconds;

milliseconds since(const runtime::Clock& clock, runtime::Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(clock.now() - t);
}

// A pause of one poll, cut short so that a wait ends on time.
void pause(const AnswerWaits& waits, milliseconds left) {
    // The pause is at least 1 ms, so a zero poll cannot spin, and never longer than what is left:
    // with a poll of 20 and 7 ms left, it sleeps 7.
    waits.sleep(std::clamp(left, milliseconds(1), std::max(waits.poll, milliseconds(1))));
}

}  // namespace

AnswerWaits AnswerWaits::standard() {
    AnswerWaits w;
    w.sleep = [](milliseconds d) { std::this_thread::sleep_for(d); };
    return w;
}

ScreenLook agent_screen(const model::Agent& agent) {
    if (const auto* p = std::get_if<model::Route::Pty>(&agent.route.via)) {
        // The session is copied into the lambda, as the pane is below, so the look does not depend
        // on the agent object staying alive.
        return [session = p->session]() -> std::optional<std::string> {
            auto text = pty::screen(session);
            if (!text.ok()) return std::nullopt;
            return std::move(text).value();
        };
    }
    if (std::holds_alternative<model::Route::Tmux>(agent.route.via) && agent.tmux) {
        return [pane = *agent.tmux]() -> std::optional<std::string> {
            auto out = launch::tmux_capture(pane, {"capture-pane", "-p", "-t", pane.pane_id});
            if (!out.ok()) return std::nullopt;
            return std::move(out->stdout);
        };
    }
    return {};
}

milliseconds prompt_age_left(std::optional<std::uint64_t> event_ms, const AnswerWaits& waits,
                             const runtime::Clock& clock) {
    if (!event_ms) return milliseconds(0);
    const std::uint64_t now = clock.unix_millis();
    // A wall clock behind the event's time counts as age 0 rather than wrapping. For example, an
    // event at 10000 with now at 10400 and min_age 1000 leaves 600 ms.
    const std::uint64_t age = now > *event_ms ? now - *event_ms : 0;
    const auto min_age = static_cast<std::uint64_t>(waits.min_age.count());
    return milliseconds(age >= min_age ? 0 : static_cast<milliseconds::rep>(min_age - age));
}

std::optional<std::string> wait_screen_settled(const ScreenLook& look, const AnswerWaits& waits,
                                               const runtime::Clock& clock, milliseconds age_left) {
    std::optional<std::string> seen = look();
    if (!seen) return std::nullopt;
    const auto start = clock.now();
    auto changed = start;
    for (;;) {
        const milliseconds still = since(clock, changed);
        const milliseconds waited = since(clock, start);
        if ((still >= waits.quiet && waited >= age_left) || waited >= waits.settle_limit) return seen;
        // Look again once the quiet time could be over, and at least once a
        // quiet time while the prompt is too young.
        const milliseconds step = std::min(std::max(waits.quiet - still, age_left - waited), waits.quiet);
        // Example: with quiet 150, still 40, age_left 600 and waited 100, the step is min(max(110,
        // 500), 150) = 150. The pause is then also capped by the 1900 ms left before settle_limit.
        pause(waits, std::min(step, waits.settle_limit - waited));
        std::optional<std::string> next = look();
        if (!next) return std::nullopt;
        if (*next != *seen) {
            seen = std::move(next);
            changed = clock.now();
        }
    }
}

bool wait_screen_moved(const ScreenLook& look, const std::string& before, const AnswerWaits& waits,
                       const runtime::Clock& clock) {
    const auto start = clock.now();
    for (;;) {
        std::optional<std::string> now = look();
        if (!now || *now != before) return true;
        const milliseconds waited = since(clock, start);
        // The limit is checked after each look, and the last pause sleeps exactly the time left,
        // so one look is taken at the limit itself before giving up.
        if (waited >= waits.look_limit) return false;
        pause(waits, waits.look_limit - waited);
    }
}

}  // namespace serve
