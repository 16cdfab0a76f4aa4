// An idle desktop beside an idle engine: the desktop's CPU share of one core
// and the frames it draws over a stretch of time (60 s unless given in
// seconds as the first argument). Needs an X display (run under xvfb-run).
// Idle frames come every 250 ms, so about four a second is the target.
#include <fcntl.h>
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
#include <thread>

#include "platform/child_starter.h"

namespace {

// utime + stime of the process, in clock ticks.
long long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_idle: no DISPLAY; run it under xvfb-run\n");
        return 2;
    }
    char dir_template[] = "/tmp/pv-bench-idle-XXXXXX";
    std::string dir = ::mkdtemp(dir_template);
    std::string err_path = dir + "/stderr";
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    platform::ChildOptions options;
    options.program = PV_DESKTOP_PROGRAM;
    options.lookup = platform::ChildLookup::as_given;
    options.streams = platform::ChildStreams::duplex;
    options.error_fd = err;
    options.env = {{"PYRVANE_ENGINE", std::string(PV_ENGINE_PROGRAM)},
                   {"PYRVANE_DEBUG", "1"},
                   {"XDG_CONFIG_HOME", dir + "/config"},
                   {"XDG_DATA_HOME", dir + "/data"},
                   {"APPDATA", std::nullopt},
                   {"LOCALAPPDATA", std::nullopt}};
    options.env.push_back({"XDG_RUNTIME_DIR", dir});  // a single-instance socket of its own
    auto child = platform::start_child(options);
    ::close(err);
    if (!child.ok()) {
        std::fprintf(stderr, "bench_idle: %s\n", child.error().full_text().c_str());
        return 1;
    }
    // Let start-up settle, then measure.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long long start = cpu_ticks(child->pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    long long end = cpu_ticks(child->pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::kill(child->pid, SIGTERM);
    int status = 0;
    ::waitpid(child->pid, &status, 0);

    std::ifstream in(err_path);
    std::string line, frames = "?";
    while (std::getline(in, line)) {
        auto at = line.find("frames drawn: ");
        if (at != std::string::npos) frames = line.substr(at + 14);
    }
    double cpu = static_cast<double>(end - start) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
    std::printf("idle desktop %d s: %.2f%% of one core, %s frames in all (%.0f s with start-up)\n", seconds,
                cpu * 100.0, frames.c_str(), wall + 3);
    std::filesystem::remove_all(dir);
    return 0;
}
