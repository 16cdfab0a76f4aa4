// What waiting for the screen adds to an answer on a screen that has
// settled: `cat` in a real hosted session and in a pane of a private tmux
// server (its terminal echoes each key), answered 100 times with "1" as the
// delivery body does it: the wait for a settled screen, the key, and the
// look for the screen to move. Prints the median of each part and what the
// two waits add to the key alone.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launch/typing.h"
#include "platform/process_info.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"
#include "run/run_helper.h"
#include "runtime/clock.h"
#include "serve/typing_body.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// With 100 samples, median picks index 50 of the sorted list, the upper of the two middle values.
constexpr int kAnswers = 100;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// v is taken by value so the sort leaves the caller's vector alone; an even count gives the upper
// middle value and an empty one gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Fails without touching `a` when the process can't be looked up; the handle is always "claude-1".
bool fill_process(model::Agent& a, std::uint32_t pid) {
    const auto process = platform::process_info(pid);
    if (!process) return false;
    a.handle = "claude-1";
    a.pid = pid;
    a.start_time = process->start;
    a.program_name = process->name;
    return true;
}

// Answers `agent` kAnswers times and prints one line; false when one failed.
bool answer_many(const char* route, const model::Agent& agent) {
    auto body = serve::make_typing_body(runtime::system_clock());
    // One key per answer: the character '1'.
    const model::Key keys[] = {model::Key::character(U'1')};
    std::vector<double> settle, key, look;
    // Each answer times three steps separately: waiting for a settled screen, pressing the key,
    // and looking for the screen to move.
    for (int i = 0; i < kAnswers; ++i) {
        auto t = Clock::now();
        const auto before = body->settled_screen(agent);
        settle.push_back(ms_since(t));
        t = Clock::now();
        const auto typed = launch::press_keys(agent, keys);
        key.push_back(ms_since(t));
        t = Clock::now();
        // `before &&` skips the look when there was no settled screen, so that sample is near
        // zero, but the check below ends the run anyway.
        const bool moved = before && body->screen_moved(agent, *before);
        look.push_back(ms_since(t));
        // The first failure ends the run; the message picks, in order, the key's error, then a
        // missing screen, then a screen that didn't move.
        if (!before || !typed.ok() || !moved) {
            std::printf("answer: %s: answer %d failed (%s)\n", route, i + 1,
                        !typed.ok() ? typed.error().full_text().c_str()
                        : !before   ? "no screen"
                                    : "the screen didn't move");
            return false;
        }
    }
    // "Added to the key" is the wait plus the look, leaving out the key's own time.
    const double s = median(settle), k = median(key), l = median(look);
    std::printf(
        "answer: %s, %d answers on a settled screen: median wait %.1f ms, key %.1f ms, look %.1f ms; "
        "added to the key %.1f ms\n",
        route, kAnswers, s, k, l, s + l);
    return true;
}

bool bench_pty() {
    pty::host::StartOptions options;
    options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
    // The session runs /bin/cat in "/", with the engine found at the path PV_ENGINE_BIN gives at
    // build time.
    auto started = pty::host::start_session("bench-answer", model::Spec{"/", "/bin/cat", {}, {}}, options);
    if (!started.ok()) {
        std::printf("answer: pty: %s\n", started.error().full_text().c_str());
        return false;
    }
    model::Agent agent;
    auto info = pty::info(started->name);
    // The tty and the process facts are filled only when both lookups worked; otherwise
    // answer_many is skipped and ok stays false.
    bool ok = info.ok() && fill_process(agent, started->child_pid);
    if (ok) agent.tty = info->child_tty;
    agent.route.via = model::Route::Pty{started->name};
    std::this_thread::sleep_for(200ms);  // cat is reading
    ok = ok && answer_many("pty", agent);
    (void)pty::request(started->name, pty::request_object(pty::Op::stop));
    std::this_thread::sleep_for(200ms);
    ::kill(static_cast<pid_t>(started->host_pid), SIGKILL);
    ::kill(-static_cast<pid_t>(started->child_pid), SIGKILL);
    return ok;
}

bool bench_tmux() {
    // The socket name holds this process's pid so runs side by side get separate tmux servers; "-f
    // /dev/null" keeps any tmux config out.
    const std::string socket = "pv-bench-answer-" + std::to_string(::getpid());
    auto tmux = [&](std::vector<std::string> args) {
        run::Command cmd;
        cmd.program = "tmux";
        cmd.args = {"-L", socket, "-f", "/dev/null"};
        cmd.args.insert(cmd.args.end(), args.begin(), args.end());
        return run::run_helper(cmd, 10s);
    };
    auto made = tmux({"new-session", "-d", "-s", "b", "-x", "120", "-y", "30", "/bin/cat"});
    if (!made.ok() || made->status != 0) {
        std::printf("answer: tmux: no tmux server could be started\n");
        return false;
    }
    // Prints the pane's pid, id and tty separated by spaces, read back below with >> in that
    // order.
    auto facts = tmux({"display-message", "-p", "-t", "b", "#{pane_pid} #{pane_id} #{pane_tty}"});
    model::Agent agent;
    bool ok = facts.ok() && facts->status == 0;
    if (ok) {
        std::istringstream in(facts->stdout);
        std::uint32_t pid = 0;
        std::string pane_id, tty;
        in >> pid >> pane_id >> tty;
        ok = fill_process(agent, pid);
        agent.tty = tty.substr(5);  // without "/dev/"
        agent.route.via = model::Route::Tmux{};
        agent.tmux = model::TmuxPane{socket, "b:0.0", pane_id};
        std::this_thread::sleep_for(200ms);
        ok = ok && answer_many("tmux", agent);
    }
    (void)tmux({"kill-server"});
    return ok;
}

}  // namespace

int main() {
    // mkdtemp replaces the XXXXXX in place and makes the folder.
    std::string templ = (fs::temp_directory_path() / "pv-bench-answer-XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    const fs::path root = templ;
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    const bool pty_ok = bench_pty();
    // Both routes run even if the first fails; the results are combined only afterwards.
    const bool tmux_ok = bench_tmux();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(root, ec);
    return pty_ok && tmux_ok ? 0 : 1;
}
