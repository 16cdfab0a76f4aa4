// A made-up user profile for one test: USERPROFILE points at <temp>/home, and
// CLAUDE_CONFIG_DIR and CODEX_HOME at <temp>/elsewhere, so nothing the test
// does reads the real user's agents, and a reader that wrongly followed those
// variables would find other files than the ones the test laid out. The old
// values come back when the profile ends. Tests run one at a time per
// process, so changing the environment here races with nothing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

class FakeProfile {
public:
    FakeProfile() {
        set("USERPROFILE", (dir_.path() / "home").string());
        set("CLAUDE_CONFIG_DIR", (dir_.path() / "elsewhere/.claude").string());
        set("CODEX_HOME", (dir_.path() / "elsewhere/.codex").string());
        std::filesystem::create_directories(home());
    }
    ~FakeProfile() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    FakeProfile(const FakeProfile&) = delete;
    FakeProfile& operator=(const FakeProfile&) = delete;

    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path elsewhere() const { return dir_.path() / "elsewhere"; }

    // Writes a file below the home folder and gives its path.
    std::filesystem::path write(const std::string& relative, std::string_view bytes) const {
        return dir_.write("home/" + relative, bytes);
    }
    // Writes a file below the folder the agents' variables point at.
    std::filesystem::path write_elsewhere(const std::string& relative, std::string_view bytes) const {
        return dir_.write("elsewhere/" + relative, bytes);
    }

private:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }

    TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testing_support
