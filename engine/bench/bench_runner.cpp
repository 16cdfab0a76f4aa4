// Times run::run_helper: 200 runs of /bin/true (the runner's own cost per run),
// and one helper that writes 32 MiB to standard output, drained in full.
#include <chrono>
#include <cstdio>
#include <string>

#include "run/run_helper.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRuns = 200;
constexpr std::size_t kBigOutput = std::size_t{32} << 20;  // bytes

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main() {
    run::Command truth{"/bin/true", {}, {}, {}};
    int failed = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) {
        auto r = run::run_helper(truth, 10s);
        if (!r.ok() || r->status != 0) ++failed;
    }
    const double total = ms_since(start);
    std::printf("runner: /bin/true, %d runs, %.3f ms/run, %d failed\n", kRuns, total / kRuns, failed);

    run::Command big{"head", {"-c", std::to_string(kBigOutput), "/dev/zero"}, {}, {}};
    const auto big_start = Clock::now();
    auto r = run::run_helper(big, 60s);
    const double big_ms = ms_since(big_start);
    if (!r.ok()) {
        std::printf("runner: 32 MiB stdout failed: %s\n", r.error().full_text().c_str());
        return 1;
    }
    std::printf("runner: 32 MiB stdout, %zu bytes drained, %.1f ms, %.0f MiB/s\n", r->stdout.size(), big_ms,
                static_cast<double>(r->stdout.size()) / (1 << 20) / (big_ms / 1000));
    return failed == 0 && r->stdout.size() == kBigOutput ? 0 : 1;
}
