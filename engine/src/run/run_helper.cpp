/*
 * Runs a helper through the platform runner with the program finder's PATH inserted as the first
 * environment change. When the finder has no path, the command runs unchanged.
 */
#include "run/run_helper.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/program_finder.h"

namespace run {

pv::Result<HelperOutput> run_helper(const Command& command, std::chrono::nanoseconds limit) {
    std::optional<std::string> path = platform::program_path();
    if (!path) return platform::run_helper(command, limit);
    Command with_path = command;
    with_path.env.insert(with_path.env.begin(), EnvChange{"PATH", std::move(*path)});
    return platform::run_helper(with_path, limit);
}

}  // namespace run
