// A burst of task-tool calls into one real `pyrvane-engine cards-mcp`
// process, beside a card pipe served by this program in a temporary support
// folder: N `tools/call` requests (set_status) written at once, every answer
// read back. Prints how many were answered, how many failed (and how many of
// those with a bare socket error), the process's peak thread count and peak
// memory, and the time for the whole burst.
// Usage: bench_cards_burst [calls, default 10000] [path of pyrvane-engine]
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cards/ipc/card_pipe.h"
#include "cards/launch_registry.h"
#include "cards/service.h"
#include "common/json/writer.h"
#include "platform/support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A number from the process's status file ("Threads", "VmHWM" in kB); 0 once it is gone.
long status_field(pid_t pid, const std::string& name) {
    // The status file is reread on each call; it names no process once the process has been
    // reaped, so the loop finds nothing and the result is 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name + ":")) return std::atol(line.c_str() + name.size() + 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each call goes out as its own request line, so the burst holds calls + 1 lines with the
    // initialize one.
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string program =
        argc > 2 ? std::string(argv[2])
                 : (fs::read_symlink("/proc/self/exe").parent_path() / "pyrvane-engine").string();
    std::string templ = "/tmp/pv-bench-burst-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so templ names the new folder from here on.
    if (::mkdtemp(templ.data()) == nullptr) return 1;
    const fs::path dir = templ;
    // The child finds the same support folder and socket folder.
    ::setenv("LOCALAPPDATA", dir.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    fs::create_directories(dir / "run");
    ::signal(SIGPIPE, SIG_IGN);

    // It is read after the environment is set above, so this process and the spawned child derive
    // the same folders.
    const fs::path support = platform::support_dir();
    auto opened = cards::open_service(support, platform::socket_dir(), cards::ipc::pipe_name(support));
    if (!opened.ok()) {
        std::fprintf(stderr, "bench_cards_burst: %s\n", opened.error().full_text().c_str());
        return 1;
    }
    // The launch is admitted in the service opened here, and its launch_id is what the child is
    // given on its command line.
    auto cmd = cards::admit_launch_in(**opened, support, program, model::AgentKind::Claude, "/w", "burst",
                                      std::nullopt);
    if (!cmd) return 1;

    // The child reads the burst from to_child and writes its answers into from_child.
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child closes the parent's ends, so that only the parent holds the write end of its
    // stdin.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<std::string> args = {program, "cards-mcp", cmd->launch_id};
    std::vector<char*> argv_c;
    for (auto& a : args) argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_c.data(), environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);

    // The initialize request goes first, with id 0, ahead of every tools/call.
    std::string burst =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n";
    for (int id = 1; id <= calls; ++id)
        burst += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                 R"(,"method":"tools/call","params":{"name":"set_status","arguments":{"text":"step )" +
                 std::to_string(id) + R"("}}})" + "\n";
    const auto start = Clock::now();
    // Writing on its own thread while the main loop reads keeps both pipes draining; otherwise a
    // full answer pipe would block the child, which would stop reading stdin and block the writer.
    std::thread writer([&] {
        for (std::size_t off = 0; off < burst.size();) {
            const ssize_t n = ::write(to_child[1], burst.data() + off, burst.size() - off);
            // SIGPIPE is ignored, so a child that has gone makes write fail here instead of
            // killing the bench.
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    });

    long most_threads = 0;
    int answered = 0, failed = 0, raw = 0;
    std::string buf;
    const auto give_up = start + std::chrono::minutes(10);
    // The target is calls + 1 because the initialize answer counts as well; ten minutes is the
    // hard cap.
    while (answered < calls + 1 && Clock::now() < give_up) {
        most_threads = std::max(most_threads, status_field(pid, "Threads"));
        pollfd p{from_child[0], POLLIN, 0};
        // The 5 ms timeout lets the thread count be sampled even while no output arrives.
        if (::poll(&p, 1, 5) <= 0) continue;
        char chunk[65536];
        const ssize_t n = ::read(from_child[0], chunk, sizeof chunk);
        // Zero or an error means the child closed its stdout, so no more answers can come.
        if (n <= 0) break;
        buf.append(chunk, static_cast<std::size_t>(n));
        // Only complete lines are taken; a partial tail stays in buf until its line feed arrives.
        for (std::size_t lf; (lf = buf.find('\n')) != std::string::npos; buf.erase(0, lf + 1)) {
            const std::string line = buf.substr(0, lf);
            ++answered;
            // The pattern fits only id 0 (id 10 reads "id":10,), so the initialize answer is
            // counted but never judged.
            if (line.find(R"("id":0,)") != std::string::npos) continue;
            // Any answer without "isError":false counts as failed, whether it is a tool error or a
            // protocol error.
            if (line.find(R"("isError":false)") == std::string::npos) {
                ++failed;
                if (line.find("Connection reset") != std::string::npos ||
                    line.find("Broken pipe") != std::string::npos)
                    ++raw;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Peak memory is read while the child is still running, before its stdin closes and it is
    // reaped.
    const long peak_kb = status_field(pid, "VmHWM");
    // The writer must finish with to_child[1] before that descriptor is closed.
    writer.join();
    ::close(to_child[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    ::close(from_child[0]);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::printf(
        "cards-mcp burst: %d tools/call, %d answered, %d failed (%d bare socket errors), peak %ld threads, "
        "%.1f MB peak RSS, %.2f s%s\n",
        calls, answered - 1, failed, raw, most_threads, static_cast<double>(peak_kb) / 1024.0, seconds,
        answered == calls + 1 && failed == 0 ? "" : " FAILED");
    return 0;
}
