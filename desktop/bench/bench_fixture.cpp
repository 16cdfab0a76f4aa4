// The fixture command's wall time from process start to the written PNG:
// one settings document (median of the runs, 15 unless given as the first
// argument), then the whole fixture corpus of the desktop's tests, once.
// Needs an X display (run under xvfb-run); the children draw with Mesa's
// software renderer (LIBGL_ALWAYS_SOFTWARE=1).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/fixture/corpus.h"
#include "platform/helper_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<platform::EnvChange> kEnv = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Milliseconds from the start of the program to its end with the PNG
// written, or a negative number when it failed.
double render_ms(const std::filesystem::path& doc, const std::filesystem::path& png) {
    std::filesystem::remove(png);
    platform::HelperCommand command{
        PV_DESKTOP_PROGRAM, {"--fixture", doc.string(), "--out", png.string()}, kEnv, {}, 0};
    const auto start = Clock::now();
    auto out = platform::run_helper(command, std::chrono::seconds(120));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!out.ok() || out->status != 0 || !std::filesystem::exists(png)) {
        std::fprintf(stderr, "%s: %s\n", doc.filename().c_str(),
                     out.ok() ? out->stderr.c_str() : out.error().full_text().c_str());
        return -1;
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_fixture: no DISPLAY; run it under xvfb-run\n");
        return 2;
    }
    char dir_template[] = "/tmp/pv-bench-fixture-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dir_template);

    const auto settings = dir / "settings.json";
    write(settings, R"({"surface": "settings", "nowMs": 1765000000000, "home": "/home/ann",
        "model": {"engine": {"state": "ready"}}})");
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = render_ms(settings, dir / "settings.png");
        if (ms < 0) return 1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "settings fixture, start to written PNG: median %.0f ms, best %.0f ms, worst %.0f ms (%d runs)\n",
        times[times.size() / 2], times.front(), times.back(), runs);

    const auto rows = fixture_corpus::rows();
    const auto start = Clock::now();
    for (const auto& row : rows) {
        const auto doc = dir / (std::string(row.name) + ".json");
        write(doc, fixture_corpus::document(row));
        if (render_ms(doc, dir / (std::string(row.name) + ".png")) < 0) return 1;
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("whole corpus, %zu documents one after another: %.0f ms (%.0f ms each)\n", rows.size(), total,
                total / static_cast<double>(rows.size()));
    std::filesystem::remove_all(dir);
    return 0;
}
