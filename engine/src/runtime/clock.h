// The clocks the serve loop reads, behind an interface so that tests can set
// the time. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace runtime {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // The monotonic clock: deadlines and elapsed times.
    virtual time_point now() const = 0;
    // The wall clock in ms since the Unix epoch; 0 when it is set before 1970.
    virtual std::uint64_t unix_millis() const = 0;
};

// The system's clocks.
const Clock& system_clock();

}  // namespace runtime
