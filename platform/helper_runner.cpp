#include "platform/helper_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/helper_child.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often the end of a helper is looked for when the system cannot wake the
// runner at that moment.
constexpr std::chrono::milliseconds kExitPollPeriod{5};

// Longer than any helper may run; a longer limit counts as this one.
constexpr std::chrono::nanoseconds kLongestLimit = std::chrono::hours(24 * 365 * 100);

// Marks the deadline failure among the runner's errors.
constexpr int kTimedOutErrno = ETIMEDOUT;

const char* const kOverBudget = "helper exceeded its output limit";

pv::Error timed_out(std::chrono::nanoseconds limit) {
    pv::Error e(timed_out_text(limit));
    e.sys_errno = kTimedOutErrno;
    return e;
}

}  // namespace

std::string timed_out_text(std::chrono::nanoseconds limit) {
    float seconds = static_cast<float>(std::chrono::duration<double>(limit).count());
    char text[64];
    std::snprintf(text, sizeof text, "gave up after %.1f s", static_cast<double>(seconds));
    return text;
}

bool is_timed_out(const pv::Error& error) {
    return error.sys_errno == kTimedOutErrno && error.causes.empty() &&
           error.message.starts_with("gave up after ");
}

pv::Result<HelperOutput> run_helper(const HelperCommand& command, std::chrono::nanoseconds limit) {
    // A limit beyond any run is cut down so that the deadline cannot overflow.
    const Clock::time_point deadline = Clock::now() + std::min(limit, kLongestLimit);

    auto started =
        HelperChild::start({command.program, command.args, command.env, command.cwd, command.starts_nothing});
    if (!started) return std::move(started).error().context("starting " + command.program);
    HelperChild child = std::move(started).value();

    HelperOutput output;
    bool over_budget = false;  // a stream brought more than the budget; its last chunk was dropped
    const ChildSink sink = [&](ChildStream stream, std::string_view bytes) {
        std::string& buffer = stream == ChildStream::out ? output.stdout : output.stderr;
        if (over_budget) return;
        if (command.output_budget != 0 && buffer.size() + bytes.size() > command.output_budget) {
            over_budget = true;
            return;
        }
        buffer.append(bytes);
    };

    std::optional<std::uint32_t> code;  // the helper's exit code, once it has ended
    bool may_have_ended = true;         // whether to ask the system about the helper's end
    for (;;) {
        if (over_budget) {
            child.kill_all();
            child.reap();
            return pv::Error(kOverBudget);
        }
        if (!code && may_have_ended) {
            auto status = child.exit_status();
            if (!status) return std::move(status).error();
            code = *status;
        }

        if (code && !child.streams_open()) {
            child.reap();
            output.status = *code;
            return output;
        }

        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            // Ending the group ends the helper and whatever it started that
            // still holds an output open.
            child.kill_all();
            if (!code) {
                child.reap();
                return timed_out(limit);
            }
            child.drain_ready(sink);
            child.reap();
            if (over_budget) return pv::Error(kOverBudget);
            output.status = *code;
            return output;
        }

        std::chrono::nanoseconds wait = deadline - now;
        if (!code && !child.exit_wakes_pump() && wait > kExitPollPeriod) wait = kExitPollPeriod;
        may_have_ended = child.pump(wait, sink);
    }
}

}  // namespace platform
