// The tmux part of a session scan: procs::tmux_panes over a private tmux
// server with a number of panes (each running sleep named `claude`), as the
// scanner calls it once per scan. Prints per scan the wall time, the CPU time
// (user + system) and page faults of this process (the engine's own share:
// the forks, the pages it copies while a child shares them, the reading of
// the two listings), and the CPU time of the programs it started (tmux, and
// anything started to watch it).
//
// Usage: bench_tmux_scan [panes = 100] [scans = 200]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "procs/tmux_panes.h"
#include "run/run_helper.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// CPU time (user + system) and page faults so far.
struct Usage {
    double cpu_ms = 0;
    double faults = 0;
};

Usage usage(int who) {
    rusage u{};
    ::getrusage(who, &u);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return {ms(u.ru_utime) + ms(u.ru_stime), static_cast<double>(u.ru_minflt)};
}

bool tmux(const std::string& socket, std::vector<std::string> args) {
    run::Command c = procs::tmux_command();
    args.insert(args.begin(), {"-S", socket});
    c.args = std::move(args);
    auto r = run::run_helper(c, 10s);
    return r.ok() && r->status == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int panes = argc > 1 ? std::atoi(argv[1]) : 100;
    const int scans = argc > 2 ? std::atoi(argv[2]) : 200;
    char tmpl[] = "/tmp/pv-bench-tmux-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const std::string socket = (dir / "tmux.sock").string();
    fs::copy_file("/bin/sleep", dir / "claude");
    const std::string agent = (dir / "claude").string() + " 3600";

    bool ok = tmux(socket, {"new-session", "-d", "-s", "a", "-x", "200", "-y", "50", agent});
    for (int i = 1; ok && i < panes; ++i) ok = tmux(socket, {"new-window", "-d", "-t", "a", agent});
    if (!ok) {
        std::fprintf(stderr, "bench_tmux_scan: the tmux server did not start\n");
        fs::remove_all(dir);
        return 1;
    }

    // The table the scanner would hand over: the server alone.
    procs::ProcTable table;
    procs::ProcEntry server;
    server.pid = 1;
    server.name = "tmux: server";
    server.cmd = {"tmux", "-S", socket, "new-session"};
    table[server.pid] = server;

    std::size_t seen = procs::tmux_panes(table).panes.size();  // warm: the program found, pages in
    const Usage self0 = usage(RUSAGE_SELF), children0 = usage(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    for (int i = 0; i < scans; ++i) seen = procs::tmux_panes(table).panes.size();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const Usage self1 = usage(RUSAGE_SELF), children1 = usage(RUSAGE_CHILDREN);

    tmux(socket, {"kill-server"});
    fs::remove_all(dir);
    std::printf(
        "tmux scan: %d panes (%zu listed), %d scans, %.2f ms/scan; per scan: this process %.3f ms CPU and "
        "%.0f page faults, the programs it started %.3f ms CPU\n",
        panes, seen, scans, wall / scans, (self1.cpu_ms - self0.cpu_ms) / scans,
        (self1.faults - self0.faults) / scans, (children1.cpu_ms - children0.cpu_ms) / scans);
    return seen == static_cast<std::size_t>(panes) ? 0 : 1;
}
