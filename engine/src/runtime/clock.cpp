/*
 * Supplies the production Clock: steady_clock for deadlines, the platform's wall clock for
 * milliseconds, and one function-local static instance shared by every caller.
 */
#include "runtime/clock.h"

#include "platform/support.h"

namespace runtime {

namespace {

class SystemClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    std::uint64_t unix_millis() const override { return platform::unix_millis(); }
};

}  // namespace

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace runtime
