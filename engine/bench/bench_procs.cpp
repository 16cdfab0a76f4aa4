// Times procs::process_tree over the real /proc with 1,000 sleeping children
// of this program added to whatever else runs: the first table (every
// command line and executable read) and warm tables (only the stat files).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "procs/process_tree.h"

namespace {

constexpr int kChildren = 1'000;
constexpr int kWarmRuns = 200;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    std::vector<pid_t> children;
    children.reserve(kChildren);
    char arg0[] = "sleep";
    char secs[] = "600";
    char* argv[] = {arg0, secs, nullptr};
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = 0;
        // posix_spawn returns once the child has run exec.
        if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) break;
        children.push_back(pid);
    }

    procs::SystemInfo system = procs::SystemInfo::real();
    procs::DetailCache cache;
    auto t0 = std::chrono::steady_clock::now();
    procs::ProcTable first = procs::process_tree(system, cache);
    double first_ms = ms_since(t0);

    std::size_t entries = 0;  // summed so the work is used
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kWarmRuns; ++i) entries += procs::process_tree(system, cache).size();
    double warm_ms = ms_since(t0) / kWarmRuns;

    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);

    std::printf(
        "process_tree: %zu procs (%zu spawned sleepers), first call %.2f ms, warm call %.3f ms/run (%d runs, "
        "%zu entries)\n",
        first.size(), children.size(), first_ms, warm_ms, kWarmRuns, entries);
    return 0;
}
