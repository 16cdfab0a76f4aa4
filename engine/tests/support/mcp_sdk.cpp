/*
 * Finds programs on PATH and installs pinned npm packages once into a cache folder below
 * ~/.cache/pyrvane-npm. Each package has its own folder and lock file. The install runs under an
 * exclusive file lock and is skipped when the folder's .installed marker exists. mcp_sdk_modules
 * is that install for the SDK.
 */
#include "support/mcp_sdk.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/exclusive_file_lock.h"
#include "support/run_process.h"

namespace testing_support {

std::string program_in_path(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry is skipped rather than taken as the current folder.
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        // The candidate must be a regular file that this process may execute; the first match in
        // PATH order wins.
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return "";
}

pv::Result<std::filesystem::path> mcp_sdk_modules(const std::string& npm) {
    return npm_package_modules(npm, kMcpSdkPackage, "mcp-sdk-1.32.2");
}

pv::Result<std::filesystem::path> npm_package_modules(const std::string& npm, const std::string& package,
                                                      const std::string& folder) {
    const char* home = ::getenv("HOME");
    if (home == nullptr || *home == '\0') return pv::Error("HOME is not set");
    const std::filesystem::path cache = std::filesystem::path(home) / ".cache" / "pyrvane-npm";
    const std::filesystem::path dir = cache / folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return pv::Error("cannot create " + dir.string() + ": " + ec.message());
    // The lock stays in scope until return, so the marker check, the install and the marker write
    // all happen under it.
    auto lock = PV_TRY(platform::ExclusiveFileLock::acquire(cache / (folder + ".lock")));
    const std::filesystem::path marker = dir / ".installed";
    // The marker is written only after a successful install, so a failed or interrupted install is
    // tried again on the next run.
    if (!std::filesystem::exists(marker)) {
        auto ran = run_process({npm, "install", "--prefix", dir.string(), "--no-save", "--no-audit",
                                "--no-fund", "--loglevel=error", package});
        // A non-zero status returns an error carrying npm's standard error output.
        if (ran.status != 0)
            return pv::Error("npm install " + package + " failed (" + std::to_string(ran.status) +
                             "): " + ran.err);
        std::ofstream(marker) << package << "\n";
    }
    return dir / "node_modules";
}

}  // namespace testing_support
