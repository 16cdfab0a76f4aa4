// Gathers and redacts the diagnostic report over five logs of 1 MB each
// (about 4.5 MB of text with the report's cut), generated into a fresh folder
// under /tmp and removed at the end. Lines of the logs carry the home folder,
// the user name, web addresses with passwords, keywords with values and
// token-shaped words, so that every pass of the privacy step has work. A
// second text of twice the size (9 MB of log lines as the agents' sections,
// which leaves room for one log only) shows that the time grows linearly:
// both texts are far larger than the processor's caches, so the ratio of the
// times is that of the sizes when every pass is linear.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "report/gather_logs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;

std::string log_text(std::size_t size, const std::string& home) {
    const std::string lines[] = {
        "2026-01-02T03:04:05Z opened " + home + "/work/app/src/main.cpp for ann\n",
        "2026-01-02T03:04:05Z fetch https://ann:hunter2@example.com/api?x=1 ok\n",
        "2026-01-02T03:04:05Z {\"api_key\":\"abc123\",\"user\":\"annual\",\"n\":5}\n",
        "2026-01-02T03:04:05Z Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln\n",
        "2026-01-02T03:04:05Z plain words about the agents and their sessions, nothing secret here\n",
        "2026-01-02T03:04:05Z key sk-abcdefghijklmnop and ghp_0123456789abcdef \xC3\xA9t\xC3\xA9\n",
    };
    std::string out;
    out.reserve(size + 128);
    for (std::size_t i = 0; out.size() < size; ++i) out += lines[i % std::size(lines)];
    out.resize(size);
    return out;
}

struct Figure {
    double ms = 0;          // per run
    std::size_t bytes = 0;  // of the assembled text, before the cut
};

Figure ms_per_run(const fs::path& root, std::size_t extra) {
    report::ReportPlace place;
    place.support = root / "support";
    place.home = "/home/ann";
    place.system = "Debian GNU/Linux 12 (bookworm)";
    place.now = {1'700'000'000, 0};
    fs::create_directories(place.support / "logs");
    const std::string text = log_text(1'000'000, place.home);
    for (std::string_view name : report::kLogFiles)
        std::ofstream(place.support / name, std::ios::binary) << text;
    const report::ReportParts parts{"PYR-0123ABCD", "linux", "1.0", "details",
                                    "\n== Agents ==\n" + log_text(extra, place.home)};
    const std::size_t assembled = report::assemble(parts, place).size();
    std::size_t bytes = report::gather_logs(parts, place).size();  // warm-up: files cached, memory mapped
    const auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) bytes += report::gather_logs(parts, place).size();
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (bytes == 0) std::printf("no report\n");
    return {elapsed / kRuns, assembled};
}

}  // namespace

int main() {
    char pattern[] = "/tmp/pv-bench-report-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    // The first round pays for the allocator's first large blocks (fresh
    // pages from the system); the figures come from the rounds after it.
    (void)ms_per_run(root / "first", 0);
    const Figure twice = ms_per_run(root / "twice", 9'000'000);
    const Figure full = ms_per_run(root / "full", 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf(
        "report: 5 logs of 1 MB (%.2f MB of text), %d runs, %.1f ms/run (%.2f MB of text: %.1f ms/run, "
        "time ratio %.2f for size ratio %.2f)\n",
        static_cast<double>(full.bytes) / 1e6, kRuns, full.ms, static_cast<double>(twice.bytes) / 1e6,
        twice.ms, twice.ms / full.ms, static_cast<double>(twice.bytes) / static_cast<double>(full.bytes));
    return 0;
}
