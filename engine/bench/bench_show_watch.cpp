// CPU of `pyrvane-engine serve` for Show me: first with the worker idle (no
// guide), then while a shown target is watched, which lists the windows of
// the fake driver (30 of them) about four times a second. The engine runs as
// the desktop starts it (pipes, fresh support and profile folders), with
// computer use switched on and the tests' fake driver (its MCP server needs
// node and the MCP SDK that the tests install). Each phase's user + system
// time of the engine is printed as a share of one core (the driver's own
// processes are not counted).
//
// Usage: bench_show_watch [seconds per phase = 20] [fake driver] [NODE_PATH]
//   fake driver defaults to pv_fake_cua_driver beside the engine program,
//   NODE_PATH to ~/.cache/pyrvane-npm/mcp-sdk-1.32.2/node_modules.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kWindows = 30;

// User + system time of a process in clock ticks, from /proc/<pid>/stat.
long long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

// The engine's output, line by line; its standard error is read and dropped.
struct Output {
    int out = -1;
    int err = -1;
    std::string pending;

    // The next event whose "type" is `type` (and, when given, whose `key` is
    // `value`) before the deadline; none when it did not come.
    std::optional<json> next(const std::string& type, Clock::time_point until, const char* key = nullptr,
                             const char* value = nullptr) {
        for (;;) {
            for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
                json j = json::parse(pending.substr(0, lf), nullptr, false);
                pending.erase(0, lf + 1);
                if (!j.is_object() || j.value("type", "") != type) continue;
                if (key && j.value(key, "") != value) continue;
                return j;
            }
            if (!pump(until)) return std::nullopt;
        }
    }

    // Reads what comes until the deadline.
    void drain(Clock::time_point until) {
        while (pump(until)) pending.clear();
    }

    bool pump(Clock::time_point until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(left)) <= 0) return true;
        char buf[65536];
        if (p[0].revents & (POLLIN | POLLHUP)) {
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) return false;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        if (p[1].revents & POLLIN) (void)!read(err, buf, sizeof buf);
        return true;
    }
};

void write_json(const fs::path& path, const json& value) { std::ofstream(path) << value.dump(); }

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string driver =
        argc > 2 ? argv[2] : (fs::path(PV_ENGINE_BIN).parent_path() / "pv_fake_cua_driver").string();
    const char* home = std::getenv("HOME");
    const std::string node_path =
        argc > 3 ? argv[3]
                 : std::string(home ? home : "") + "/.cache/pyrvane-npm/mcp-sdk-1.32.2/node_modules";
    signal(SIGPIPE, SIG_IGN);

    char templ[] = "/tmp/pv-bench-show-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const fs::path tmp = templ;
    for (const char* d : {"local", "home", "roaming", "run"}) fs::create_directories(tmp / d);
    chmod((tmp / "run").c_str(), 0700);

    // 30 windows side by side on a 1920 x 1080 display; the front one holds
    // the button the guide points at.
    json windows = json::array();
    for (int i = 0; i < kWindows; ++i)
        windows.push_back({{"pid", 1000 + i},
                           {"window_id", i + 1},
                           {"app_name", "App " + std::to_string(i)},
                           {"title", "Window " + std::to_string(i)},
                           {"bounds", {{"x", 60 * i}, {"y", 10 * i}, {"width", 400}, {"height", 300}}},
                           {"z_index", kWindows - i},
                           {"is_on_screen", true},
                           {"layer", 0}});
    write_json(tmp / "windows.json", {{"windows", windows}});
    write_json(tmp / "elements.json",
               {{"1",
                 {{{"role", "AXButton"},
                   {"label", "Save"},
                   {"frame", {{"x", 20}, {"y", 20}, {"width", 80}, {"height", 30}}}}}}});

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return 1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("LOCALAPPDATA=" + (tmp / "local").string());
    env.push_back("APPDATA=" + (tmp / "roaming").string());
    env.push_back("USERPROFILE=" + (tmp / "home").string());
    env.push_back("XDG_RUNTIME_DIR=" + (tmp / "run").string());
    env.push_back("PYRVANE_CUA_BIN=" + driver);
    env.push_back("NODE_PATH=" + node_path);
    env.push_back("PV_FAKE_CUA_WINDOWS=" + (tmp / "windows.json").string());
    env.push_back("PV_FAKE_CUA_ELEMENTS=" + (tmp / "elements.json").string());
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
    Output o{out[0], err[0], {}};
    auto say = [&](const json& request) {
        const std::string line = request.dump() + "\n";
        return write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    };
    auto soon = [] { return Clock::now() + std::chrono::seconds(30); };

    std::string failure;
    double idle = 0, watching = 0;
    auto measure = [&](double& share) {
        const long long t0 = cpu_ticks(engine);
        const auto w0 = Clock::now();
        o.drain(w0 + std::chrono::seconds(seconds));
        const long long t1 = cpu_ticks(engine);
        const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        share = 100.0 * static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    };

    say({{"type", "computer.prepare"}, {"enabled", true}, {"restart", false}});
    if (!o.next("computer", soon(), "status", "ready")) failure = "the fake driver did not start";
    if (failure.empty()) {
        o.drain(Clock::now() + std::chrono::seconds(2));  // start-up and the first scans settle
        measure(idle);
        say({{"type", "show.start"}, {"runId", "bench"}});
        std::optional<json> capture = o.next("showCapture", soon());
        if (!capture) failure = "no showCapture";
        if (failure.empty()) {
            const std::string id = (*capture)["captureId"];
            say({{"type", "show.captured"},
                 {"runId", "bench"},
                 {"captureId", id},
                 {"step", 1},
                 {"display", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
                 {"imageWidth", 1920},
                 {"imageHeight", 1080}});
            std::optional<json> query = o.next("showQuery", soon());
            say({{"type", "show.result"},
                 {"runId", "bench"},
                 {"round", 1},
                 {"captureId", id},
                 {"result", {{"guidance", {{"kind", "target"}, {"control", 1}}}}}});
            std::optional<json> shown = o.next("showState", soon(), "phase", "showing");
            if (!query || query->value("elements", json::array()).empty())
                failure = "no controls in the query";
            else if (!shown || (*shown)["live"] != true)
                failure = "the target is not watched";
            else
                measure(watching);
        }
    }

    say({{"type", "shutdown"}});
    close(in[1]);
    int status = 0;
    waitpid(engine, &status, 0);
    fs::remove_all(tmp);
    if (!failure.empty()) {
        std::printf("show watch: %s\n", failure.c_str());
        return 1;
    }
    std::printf(
        "show watch: %d s each, %d windows, serve idle %.2f%% of one core, watching a target %.2f%% of one "
        "core, "
        "exit %d\n",
        seconds, kWindows, idle, watching, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
