// Finds the outside programs the engine starts by name (the agents' command
// lines, node, ollama, the terminal, media tools) and keeps the PATH that
// every child of the engine gets.
//
// The search path is the engine's own PATH followed by the per-user install
// folders that a login shell would add but a desktop session often lacks:
// ~/.local/bin, ~/.npm-global/bin, npm's global prefix "bin", ~/.bun/bin and
// ~/.cargo/bin (each only while it exists as a folder). It is rebuilt at most
// once every 10 seconds, so a program installed while the engine runs is found
// soon after. The list is private: the process environment is never changed
// (setenv is not safe while other threads read the environment); helpers get
// it as their PATH through the runner.
//
// Threads: any thread may call every function here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/folders.h"

namespace platform {

// A rebuild runs when none has run yet or when this much time has passed
// since the last one began.
constexpr std::chrono::seconds kPathRefreshInterval{10};

// One rebuilt search path.
struct SearchPath {
    std::vector<std::string> folders;  // absolute folders, in search order, no repeats
    std::string joined;                // the folders joined with ":" (those holding ":" left out)
};

// What a finder reads; the process-wide finder reads the real ones.
struct FinderSources {
    pv::EnvLookup env;                                           // PATH, HOME and npm's variables
    std::function<std::chrono::steady_clock::time_point()> now;  // the monotonic clock
};

class ProgramFinder {
public:
    explicit ProgramFinder(FinderSources sources);

    // The first executable regular file named `name` (links followed) in the
    // search path, as folder/name; none for an empty name, a name with "/" or
    // NUL, "." or "..", or when nothing matches.
    std::optional<std::filesystem::path> find(std::string_view name);

    // The search path, rebuilt first when due.
    std::shared_ptr<const SearchPath> search_path();

    // The PATH value for children; none when the search path holds no folder
    // (they then keep what they would have had).
    std::optional<std::string> path_value();

    // Rebuilds so far.
    std::uint64_t refreshes() const { return refreshes_.load(); }

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    std::shared_ptr<const SearchPath> build() const;

    FinderSources sources_;
    std::mutex mu_;
    std::optional<TimePoint> last_refresh_;    // when the last rebuild began; guarded by mu_
    std::shared_ptr<const SearchPath> path_;   // the newest finished rebuild; guarded by mu_
    std::optional<TimePoint> path_began_;      // when that rebuild began; guarded by mu_
    std::atomic<std::uint64_t> refreshes_{0};  // rebuilds begun
};

// The folders of one search path, in order, from `env`: PATH split at ":",
// then the per-user folders that exist; empty and relative entries and
// repeats (trailing "/" ignored) left out, the first of equal ones kept.
SearchPath build_search_path(const pv::EnvLookup& env);

// The process-wide finder over the real environment and clock.
ProgramFinder& program_finder();

// program_finder().find(name).
std::optional<std::filesystem::path> find_program(std::string_view name);

// program_finder().path_value(): what the runner hands its helpers as PATH.
std::optional<std::string> program_path();

}  // namespace platform
