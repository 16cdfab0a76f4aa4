// Running the desktop program and writing fake engines, for the tests of
// the entry, the engine child and the window runner.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/helper_runner.h"
#include "support/temp_dir.h"

namespace desktop_test {

// Writes an executable shell script (a fake engine) and returns its path.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Runs the desktop program with the arguments and environment changes.
inline platform::HelperOutput run_desktop(std::vector<std::string> args,
                                          std::vector<platform::EnvChange> env = {},
                                          std::chrono::seconds limit = std::chrono::seconds(60)) {
    platform::HelperCommand command{PV_DESKTOP_PROGRAM, std::move(args), std::move(env), {}, 0};
    auto out = platform::run_helper(command, limit);
    if (!out.ok()) return platform::HelperOutput{255, "", out.error().full_text()};
    return std::move(out).value();
}

// The engine's input without the account lines of a failed sign-in restore
// at start-up ({"type":"phone.stop"} then {"type":"vesmark.session"}), which
// come before or after the other lines as the restore and the hello meet.
inline std::string without_no_session_lines(std::string input) {
    const std::string lines = "{\"type\":\"phone.stop\"}\n{\"type\":\"vesmark.session\"}\n";
    if (auto at = input.find(lines); at != std::string::npos) input.erase(at, lines.size());
    return input;
}

// Waits up to `limit` for the condition.
template <class F>
bool wait_until(F condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace desktop_test
