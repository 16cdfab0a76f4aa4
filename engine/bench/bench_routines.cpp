// One scheduler pass with 100 enabled routines after the engine was stopped
// for 45 days: every routine looks back 30 days and records its missed
// occurrences (about 2,500 admissions), with a fake task launcher, on a
// cards.db in a temporary folder. Each of N rounds starts from an empty run
// table; a last pass over the recorded runs shows the cost of a pass that
// finds every occurrence already taken.
// Usage: bench_routines [rounds, default 5]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/cards_db.h"
#include "routines/schedule.h"
#include "routines/store.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using routines::Instant;

constexpr int kRoutines = 100;
const char* const kZones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney"};
const char* const kCadences[] = {"daily", "weekdays", "weekly"};

std::string op_id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

double ms_since(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path dir = fs::temp_directory_path() / ("bench_routines_" + std::to_string(::getpid()));
    fs::create_directories(dir / "project");
    const fs::path db = dir / "cards.db";

    const Instant start = Instant(date::sys_days(date::year{2025} / 1 / 1)) + std::chrono::hours(6);
    Instant now = start;
    auto cards_store = cards::open_store(db);
    if (!cards_store.ok()) return std::fprintf(stderr, "%s\n", cards_store.error().full_text().c_str()), 1;
    int launched = 0;
    routines::RunServices services;
    services.clock = [&] { return now; };
    services.launch = [&](const launch::LaunchTask& task) -> pv::Result<launch::LaunchOutcome> {
        ++launched;
        return launch::LaunchOutcome{"session", std::nullopt, task.options.launch_id, std::nullopt};
    };
    auto opened = routines::open(db, services);
    if (!opened.ok()) return std::fprintf(stderr, "%s\n", opened.error().full_text().c_str()), 1;
    routines::RoutineStore& store = **opened;

    for (int i = 0; i < kRoutines; ++i) {
        model::Draft d;
        d.name = "Routine " + std::to_string(i);
        d.prompt = "Check the build";
        d.cwd = (dir / "project").string();
        d.timezone = kZones[i % 5];
        d.cadence = kCadences[i % 3];
        d.hour = static_cast<unsigned>(i % 24);
        d.minute = static_cast<unsigned>((i * 7) % 60);
        d.weekday = static_cast<unsigned>(i % 7);
        auto made = routines::create(store, op_id(i), d);
        if (!made.ok()) return std::fprintf(stderr, "%s\n", made.error().full_text().c_str()), 1;
    }
    // The last tick before the stop.
    if (auto st = routines::tick(store, start, start); !st.ok())
        return std::fprintf(stderr, "%s\n", st.error().full_text().c_str()), 1;

    const Instant back = start + date::days(45);
    now = back;
    std::vector<double> times;
    long long runs = 0;
    for (int r = 0; r < rounds; ++r) {
        {
            auto [lock, c] = store.lock();
            (void)c.exec("DELETE FROM routine_runs");
        }
        const Instant since = routines::read_tick(store).value_or(start);
        const auto t = Steady::now();
        auto st = routines::tick(store, back, since);
        times.push_back(ms_since(t));
        if (!st.ok()) return std::fprintf(stderr, "%s\n", st.error().full_text().c_str()), 1;
        {
            auto [lock, c] = store.lock();
            auto q = c.prepare("SELECT count(*) FROM routine_runs");
            if (q.ok() && q->step().ok()) runs = q->int64(0);
        }
        // Put the stored clock back to the stop.
        auto [lock, c] = store.lock();
        auto q = c.prepare("UPDATE routine_clock SET tick=?1");
        if (q.ok()) (void)q->bind(1, routines::to_millis(start)).run();
    }
    const auto t = Steady::now();
    (void)routines::tick(store, back, start);
    const double again = ms_since(t);
    std::sort(times.begin(), times.end());
    std::printf(
        "bench_routines: %d routines, 45 days stopped: one pass %.1f ms median (min %.1f, max %.1f, %d "
        "rounds), "
        "%lld runs recorded, %d launched; a pass over runs already recorded %.1f ms\n",
        kRoutines, times[times.size() / 2], times.front(), times.back(), rounds, runs, launched, again);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
