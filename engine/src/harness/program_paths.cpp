#include "harness/program_paths.h"

#include <cstdlib>
#include <system_error>

namespace harness {

std::optional<ProgramPaths> program_paths() {
    return program_paths([](const char* name) { return std::getenv(name); });
}

std::optional<ProgramPaths> program_paths(const pv::EnvLookup& env) {
    const char* bin = env("PYRVANE_HARNESS_BIN");
    if (bin == nullptr || *bin == '\0') return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(bin, ec)) return std::nullopt;
    ProgramPaths out{bin, std::nullopt};
    const char* node = env("PYRVANE_HARNESS_NODE_BIN");
    if (node != nullptr && *node != '\0') out.node = node;
    return out;
}

}  // namespace harness
