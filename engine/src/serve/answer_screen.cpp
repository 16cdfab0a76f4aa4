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

std::optional<std::string> wait_screen_settled(const ScreenLook& look, const AnswerWaits& waits,
                                               const runtime::Clock& clock) {
    std::optional<std::string> seen = look();
    if (!seen) return std::nullopt;
    const auto start = clock.now();
    auto changed = start;
    for (;;) {
        const milliseconds still = since(clock, changed);
        const milliseconds waited = since(clock, start);
        if (still >= waits.quiet || waited >= waits.settle_limit) return seen;
        pause(waits, std::min(waits.quiet - still, waits.settle_limit - waited));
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
        if (waited >= waits.look_limit) return false;
        pause(waits, waits.look_limit - waited);
    }
}

}  // namespace serve
