// A private world for the driver's tests: the support folder and the socket
// folder in a temporary folder, the fake driver named by PYRVANE_CUA_BIN (or
// nothing), its calls logged to a file, no download address or manifest of
// the caller's. Fake drivers started as servers are ended with the test.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "computer/driver_endpoint.h"
#include "computer/driver_probe.h"
#include "platform/child_starter.h"
#include "platform/support.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace driver_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits up to `within` for `done`, looking every 10 ms.
template <class Pred>
bool wait_for(Pred done, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class DriverWorld {
public:
    DriverWorld()
        : local_("LOCALAPPDATA", (tmp_.path() / "local").string()),
          runtime_("XDG_RUNTIME_DIR", (tmp_.path() / "run").string()),
          bin_("PYRVANE_CUA_BIN", std::string(PV_FAKE_CUA_DRIVER_BIN)),
          url_("PYRVANE_CUA_URL", std::nullopt),
          manifest_("PYRVANE_CUA_MANIFEST", std::nullopt),
          log_("PV_FAKE_CUA_LOG", (tmp_.path() / "driver.log").string()),
          ignore_("PV_FAKE_CUA_IGNORE_STOP", std::nullopt),
          watch_("PV_FAKE_CUA_WATCH", std::nullopt) {}

    ~DriverWorld() {
        for (pid_t pid : servers_) {
            ::kill(-pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    const fs::path& dir() const { return tmp_.path(); }
    fs::path support() const { return platform::support_dir(); }
    fs::path socket() const { return computer::driver_socket_path(); }

    // The fake driver's calls, one per line.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::string text = read_text(tmp_.path() / "driver.log");
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    // Starts the fake driver serving this support folder's socket, as the
    // leader of its own process group, and waits until it answers. When
    // `ours` is false the test ends it; otherwise whoever takes it over.
    pid_t start_server(bool ignore_stop, bool ours = false) {
        platform::ChildOptions options;
        options.program = PV_FAKE_CUA_DRIVER_BIN;
        options.lookup = platform::ChildLookup::as_given;
        options.args = {"serve",
                        "--socket",
                        socket().string(),
                        "--pid-file",
                        (support() / "cua-driver.pid").string(),
                        "--grant",
                        "existing-profile"};
        if (ignore_stop) options.env.push_back({"PV_FAKE_CUA_IGNORE_STOP", "1"});
        options.group = platform::ChildGroup::group;
        pv::Result<platform::StartedChild> child = platform::start_child(options);
        if (!child.ok()) return -1;
        const pid_t pid = child->pid;
        if (!ours) servers_.push_back(pid);
        wait_for([&] { return computer::probe_driver_socket(socket()).ok(); });
        return pid;
    }

    // Whether the process has ended (collecting it when it is ours).
    static bool ended(pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        return r < 0 && ::kill(pid, 0) != 0;
    }

private:
    testing_support::TempDir tmp_;
    testing_support::ScopedEnv local_, runtime_, bin_, url_, manifest_, log_, ignore_, watch_;
    std::vector<pid_t> servers_;
};

}  // namespace driver_test
