// What a tray posted, for the tray tests: each post as one line
// ("activate show", "quit", "notice <text>", "icon true", "hotkeys false"),
// shared with the tray's threads (the key watchers may outlive a test's tray).
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/tray/tray.h"
#include "support/programs.h"

namespace desktop_test {

class TrayLog {
public:
    void add(std::string line) {
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    std::size_t count(const std::string& line) const {
        auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    // Waits until `line` was posted `times` times in all.
    bool wait_for(const std::string& line, std::size_t times = 1,
                  std::chrono::seconds limit = std::chrono::seconds(20)) const {
        return wait_until([&] { return count(line) >= times; }, limit);
    }
    // Forgets what was posted.
    void clear() {
        std::lock_guard lock(mu_);
        lines_.clear();
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

inline os::TrayPosts posts_into(std::shared_ptr<TrayLog> log) {
    return os::TrayPosts{
        [log](std::string word) {
            log->add("activate " + word);
            return true;
        },
        [log] {
            log->add("quit");
            return true;
        },
        [log](std::string text) { log->add("notice " + text); },
        [log](bool shown) { log->add(shown ? "icon true" : "icon false"); },
        [log](bool registered) { log->add(registered ? "hotkeys true" : "hotkeys false"); },
    };
}

}  // namespace desktop_test
