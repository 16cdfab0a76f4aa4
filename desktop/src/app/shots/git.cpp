/*
 * Builds git argument lists with repository hooks and the file-system monitor turned off, runs
 * them through the helper runner within kGitLimit, and uses that to ask whether a path under
 * .pyrvane/shots is ignored.
 */
#include "app/shots/git.h"

#include "common/random_uuid.h"
#include "common/utf8.h"
#include "platform/helper_runner.h"

namespace shots {

std::vector<std::string> git_argv(const std::filesystem::path& folder,
                                  const std::array<std::string_view, 4>& args) {
    std::vector<std::string> argv = {
        "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "-C", folder.string()};
    for (std::string_view arg : args) argv.emplace_back(arg);
    return argv;
}

std::optional<GitResult> run_git(const std::filesystem::path& folder,
                                 const std::array<std::string_view, 4>& args) {
    platform::HelperCommand command;
    command.program = "git";
    command.args = git_argv(folder, args);
    auto ran = platform::run_helper(command, kGitLimit);
    if (!ran.ok()) return std::nullopt;
    // Output that is not UTF-8 gives none, but a non-zero exit still gives a result with success
    // false.
    if (pv::utf8_error(ran->stdout)) return std::nullopt;
    return GitResult{ran->status == 0, std::string(pv::trim_white_space(ran->stdout))};
}

bool is_git_ignored(const std::filesystem::path& project) {
    // A random name, so that no existing file decides the answer.
    const std::string probe = ".pyrvane/shots/" + pv::random_uuid_hex();
    auto said = run_git(project, {"check-ignore", "--quiet", "--", probe});
    // Git missing or failing counts as not ignored.
    return said && said->success;
}

}  // namespace shots
