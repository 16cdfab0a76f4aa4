// Idle CPU of `pyrvane-engine serve`: the engine is started as the desktop
// starts it (pipes, fresh support and profile folders), with a number of fake
// agents running (copies of sleep named `claude`, each on its own pty), and
// left alone for a while; its user + system time over that while is printed
// as a percentage of one core.
//
// Usage: bench_serve_idle [seconds = 60] [fake agents = 10]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int fd = -1;  // the pty master of a fake agent
};

// A fake agent: sleep run as "claude" in its own folder, on a new pty.
Child start_fake_agent(const fs::path& program, const fs::path& folder) {
    Child c;
    c.pid = forkpty(&c.fd, nullptr, nullptr, nullptr);
    if (c.pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const char* argv[] = {"claude", "3600", nullptr};
        execv(program.c_str(), const_cast<char**>(argv));
        _exit(127);
    }
    return c;
}

// User + system time of a process in clock ticks, from /proc/<pid>/stat.
long long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

// Reads what the engine writes until the deadline; counts snapshot lines.
void drain(int out, int err, Clock::time_point until, int& snapshots, std::string& pending) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return;
        pollfd p[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(left)) <= 0) continue;
        char buf[65536];
        if (p[0].revents & POLLIN) {
            ssize_t n = read(out, buf, sizeof buf);
            if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
        }
        if (p[1].revents & POLLIN) (void)!read(err, buf, sizeof buf);
        for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1))
            if (pending.substr(0, lf).find("\"type\":\"snapshot\"") != std::string::npos) ++snapshots;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int agents = argc > 2 ? std::atoi(argv[2]) : 10;
    signal(SIGPIPE, SIG_IGN);

    char templ[] = "/tmp/pv-bench-serve-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const fs::path tmp = templ;
    fs::create_directories(tmp / "local");
    fs::create_directories(tmp / "home");
    fs::create_symlink("/bin/sleep", tmp / "claude");

    std::vector<Child> fakes;
    for (int i = 0; i < agents; ++i) {
        fs::path folder = tmp / "home" / ("project-" + std::to_string(i));
        fs::create_directories(folder);
        fakes.push_back(start_fake_agent(tmp / "claude", folder));
    }

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return 1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("LOCALAPPDATA=" + (tmp / "local").string());
    env.push_back("USERPROFILE=" + (tmp / "home").string());
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t engine = fork();
    if (engine == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        const char* eargv[] = {PV_ENGINE_BIN, "serve", nullptr};
        execve(PV_ENGINE_BIN, const_cast<char**>(eargv), cenv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);

    // Let start-up and the first scans settle, then measure.
    int snapshots = 0;
    std::string pending;
    drain(out[0], err[0], Clock::now() + std::chrono::seconds(2), snapshots, pending);
    const int settled_snapshots = snapshots;
    const long long t0 = cpu_ticks(engine);
    const auto w0 = Clock::now();
    drain(out[0], err[0], w0 + std::chrono::seconds(seconds), snapshots, pending);
    const long long t1 = cpu_ticks(engine);
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();

    if (write(in[1], "{\"type\":\"shutdown\"}\n", 20) != 20) std::fprintf(stderr, "shutdown not written\n");
    close(in[1]);
    int status = 0;
    waitpid(engine, &status, 0);
    for (auto& f : fakes) {
        kill(f.pid, SIGKILL);
        waitpid(f.pid, nullptr, 0);
        close(f.fd);
    }
    fs::remove_all(tmp);

    if (t0 < 0 || t1 < 0) {
        std::printf("serve idle: could not read the engine's CPU time\n");
        return 1;
    }
    const double cpu_s = static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf(
        "serve idle: %.0f s, %d fake agents, cpu %.3f s = %.3f%% of one core, %d snapshots (%d at start), "
        "exit %d\n",
        wall, agents, cpu_s, 100.0 * cpu_s / wall, snapshots, settled_snapshots,
        WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
