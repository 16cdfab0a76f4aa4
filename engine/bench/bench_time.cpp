// Times model::parse_epoch_ms over transcript-style timestamps and
// model::format_epoch_ms over a spread of instants, 1,000,000 calls each.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "model/time.h"

namespace {

constexpr int kCalls = 1'000'000;

// What the agents write in their JSON lines.
constexpr std::string_view kInputs[] = {
    "2026-01-02T03:04:05.678Z",
    "2026-01-02T03:04:05Z",
    "2025-11-14T22:13:20.123456Z",
    "2026-03-09T17:45:12.004+01:00",
    "2025-12-31T23:59:59.999999999-05:00",
    "2026-02-28T08:00:00.5+05:30",
    "2026-01-02T03:04:05",  // no offset: rejected
    "2016-12-31T23:59:60Z",
};
constexpr std::size_t kInputCount = sizeof(kInputs) / sizeof(kInputs[0]);

double us_per_call(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count() / kCalls;
}

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;

    std::uint64_t parse_sum = 0;  // ms summed over accepted texts
    int rejected = 0;
    const auto parse_start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        const auto ms = model::parse_epoch_ms(kInputs[static_cast<std::size_t>(i) % kInputCount]);
        if (ms) {
            parse_sum += *ms;
        } else {
            ++rejected;
        }
    }
    const auto parse_elapsed = Clock::now() - parse_start;

    std::size_t format_bytes = 0;  // total length of the texts written
    std::uint64_t ms = 1'700'000'000'123;
    const auto format_start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        format_bytes += model::format_epoch_ms(ms).size();
        ms += 86'399'999;  // about a day, so dates, times and milliseconds all move
    }
    const auto format_elapsed = Clock::now() - format_start;

    std::printf("parse_epoch_ms: %d calls, %.3f us/call (%d rejected, checksum %llu)\n", kCalls,
                us_per_call(parse_elapsed), rejected, static_cast<unsigned long long>(parse_sum));
    std::printf("format_epoch_ms: %d calls, %.3f us/call (%zu bytes)\n", kCalls, us_per_call(format_elapsed),
                format_bytes);
    return 0;
}
