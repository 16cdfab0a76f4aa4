/*
 * Finds a desktop app's program folder from a fixed candidate list for each app name. It tries
 * every candidate as written before any candidate below the home folder. app_bundle_host turns the
 * folder found into a HostApp named after the folder.
 */
#include "procs/app_paths.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/utf8.h"
#include "platform/support.h"

namespace procs {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> candidates(std::string_view app) {
    if (app == "Codex app") return {"/Applications/Codex.app", "/Applications/ChatGPT Codex.app"};
    if (app == "Claude Desktop" || app == "Cowork") return {"/Applications/Claude.app"};
    return {};
}

bool readable(const fs::path& p) {
    std::error_code ec;
    // With the error_code overload, an unreadable or missing path reports false instead of
    // throwing.
    return fs::exists(fs::status(p, ec));
}

}  // namespace

std::optional<fs::path> mac_app_paths(std::string_view app) {
    return mac_app_paths(app, platform::home_dir());
}

std::optional<fs::path> mac_app_paths(std::string_view app, const fs::path& home) {
    const std::vector<std::string_view> list = candidates(app);
    for (std::string_view c : list)
        if (readable(fs::path(c))) return fs::path(c);
    for (std::string_view c : list) {
        while (c.starts_with('/')) c.remove_prefix(1);
        fs::path below = home / c;
        if (readable(below)) return below;
    }
    return std::nullopt;
}

std::optional<model::HostApp> app_bundle_host(std::string_view app) {
    return app_bundle_host(app, platform::home_dir());
}

std::optional<model::HostApp> app_bundle_host(std::string_view app, const fs::path& home) {
    std::optional<fs::path> folder = mac_app_paths(app, home);
    if (!folder) return std::nullopt;
    model::HostApp host;
    // stem drops the extension: "ChatGPT Codex.app" gives "ChatGPT Codex".
    host.app = pv::utf8_lossy(folder->stem().native());
    host.bundle_path = pv::utf8_lossy(folder->native());
    return host;
}

}  // namespace procs
