// The few git calls that keep Point & Ask screenshots out of an agent's
// repository. git is found on the PATH and runs from an argv through the
// helper runner, with the repository's hooks and file-system monitor turned
// off, so that nothing the repository configures runs during these calls.
//
// Threads: any; a call keeps no state.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shots {

// How long one git call may take.
inline constexpr std::chrono::seconds kGitLimit{2};

// What git said: only when it started, ended within the limit and printed
// well-formed UTF-8 on its standard output.
struct GitResult {
    bool success = false;  // exit code 0
    std::string stdout;    // without white space at either end
};

// The argv after "git": the safety options, "-C" and the folder, then `args`.
std::vector<std::string> git_argv(const std::filesystem::path& folder,
                                  const std::array<std::string_view, 4>& args);

// Runs git in `folder` with the four arguments; its standard error is
// dropped. None when git is missing, slow, or prints something that is not
// UTF-8.
std::optional<GitResult> run_git(const std::filesystem::path& folder,
                                 const std::array<std::string_view, 4>& args);

// True when git says a fresh path under ".pyrvane/shots/" is ignored in the
// project.
bool is_git_ignored(const std::filesystem::path& project);

}  // namespace shots
