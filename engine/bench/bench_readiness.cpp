// Times one look of the first message's readiness wait against a real hosted
// session: the session's facts, one process table (its detail cache kept from
// look to look, as in the wait) and the screen once the agent is found. The
// agent is /bin/cat copied under the name "qwen", so that the look finds it.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "launch/first_message.h"
#include "procs/process_tree.h"
#include "procs/system_info.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main() {
    constexpr int kLooks = 300;
    char templ[] = "/tmp/pv-bench-ready-XXXXXX";
    const fs::path dir = ::mkdtemp(templ);
    fs::create_directories(dir / "local");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    fs::copy_file("/bin/cat", dir / "qwen");

    pty::host::StartOptions options;
    options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
    auto session = pty::host::start_session("bench-ready", model::Spec{"/", dir / "qwen", {}, {}}, options);
    if (!session.ok()) {
        std::fprintf(stderr, "bench_readiness: %s\n", session.error().full_text().c_str());
        return 1;
    }

    launch::ReadinessPoller poller(model::AgentKind::Qwen, "bench-ready");
    int found = 0;
    (void)poller.look();  // the first table reads every process's details
    const auto began = Clock::now();
    for (int i = 0; i < kLooks; ++i) {
        auto look = poller.look();
        if (look.ok() && look->agent) ++found;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count() / kLooks;

    procs::SystemInfo system = procs::SystemInfo::real();
    procs::DetailCache cache;
    const std::size_t processes = procs::process_tree(system, cache).size();
    std::printf(
        "readiness look: %zu processes, %d looks (agent found in %d), %.2f ms/look (%.1f%% of the 300 ms "
        "poll)\n",
        processes, kLooks, found, ms, ms / 3.0);

    (void)pty::request("bench-ready", pty::request_object(pty::Op::stop));
    ::kill(-static_cast<pid_t>(session->child_pid), SIGKILL);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return found == kLooks ? 0 : 1;
}
