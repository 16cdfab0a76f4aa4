// The App's clock: monotonic instants for its timers and the wall time in
// milliseconds since the Unix epoch for what the engine and the screens
// compare with engine times. Tests drive a clock of their own, so every timer
// and the restart window run without sleeping.
//
// Threads: the UI thread.
#pragma once

#include <chrono>

namespace app {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // Milliseconds since the Unix epoch; 0 when the clock is before it.
    virtual double now_millis() const = 0;
};

// The system's clocks.
class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    double now_millis() const override {
        auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
        return ms.count() < 0 ? 0.0 : ms.count();
    }
};

}  // namespace app
