// A private tmux server on its own socket file, for the tests whose fake
// agent runs in a tmux pane; the server is killed with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/helper_runner.h"

namespace desktop_test {

class PrivateTmux {
public:
    explicit PrivateTmux(std::filesystem::path socket) : socket_(std::move(socket)) {}
    ~PrivateTmux() {
        if (started_) (void)run({"kill-server"});
    }
    PrivateTmux(const PrivateTmux&) = delete;
    PrivateTmux& operator=(const PrivateTmux&) = delete;

    static bool available() {
        auto out =
            platform::run_helper(platform::HelperCommand{"tmux", {"-V"}, {}, {}}, std::chrono::seconds(10));
        return out.ok() && out->status == 0;
    }
    // Starts argv in session "t" in `cwd`; the pane's process id, or 0.
    int start(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
        std::vector<std::string> args = {"new-session", "-d", "-s", "t",  "-x",
                                         "120",         "-y", "30", "-c", cwd.string()};
        args.insert(args.end(), argv.begin(), argv.end());
        started_ = true;
        if (!run(args)) return 0;
        auto pid = run({"display-message", "-p", "-t", "t", "#{pane_pid}"});
        return pid ? std::atoi(pid->c_str()) : 0;
    }
    std::string screen() const { return run({"capture-pane", "-p", "-t", "t"}).value_or(""); }

private:
    std::optional<std::string> run(std::vector<std::string> args) const {
        platform::HelperCommand command{"tmux", {"-S", socket_.string(), "-f", "/dev/null"}, {}, {}};
        command.args.insert(command.args.end(), args.begin(), args.end());
        auto out = platform::run_helper(command, std::chrono::seconds(10));
        if (!out.ok() || out->status != 0) return std::nullopt;
        return out->stdout;
    }

    std::filesystem::path socket_;
    bool started_ = false;
};

}  // namespace desktop_test
