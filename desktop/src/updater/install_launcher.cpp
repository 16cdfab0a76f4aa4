/*
 * Builds and writes the menu entry for a release folder. install_launcher first confirms the
 * folder holds the app program. It then renders the entry with launcher_text and writes it with
 * os::write_atomic. The one-argument form takes the launcher path from the process environment.
 */
#include "updater/install_launcher.h"

#include <cstdlib>

#include "os/autostart.h"
#include "os/write_atomic.h"
#include "platform/desktop_entry.h"
#include "updater/bundle.h"

namespace updater {

std::filesystem::path launcher_path(const pv::EnvLookup& env) {
    // The same entry the uninstall removes.
    return os::menu_entry_path(env);
}

pv::Result<std::string> launcher_text(const std::filesystem::path& folder) {
    platform::DesktopEntry entry;
    entry.name = "Vesmark Pyrvane";
    entry.exec = {(folder / kAppProgram).string()};
    entry.hidden_from_menus = false;
    entry.working_folder = folder.string();
    entry.icon = (folder / kAppIcon).string();
    entry.comment = "Stay close to your agents";
    return platform::desktop_entry_text(entry);
}

pv::Status install_launcher(const std::filesystem::path& folder, const std::filesystem::path& launcher) {
    std::error_code ec;
    // An error while checking counts as no app.
    if (!std::filesystem::is_regular_file(folder / kAppProgram, ec)) return pv::Error("bundle has no app");
    auto text = launcher_text(folder);
    // Both failures get the same context, with the underlying cause kept.
    if (!text.ok()) return std::move(text).error().context("couldn't create the application launcher");
    auto written = os::write_atomic(launcher, *text);
    if (!written.ok()) return std::move(written).error().context("couldn't create the application launcher");
    return pv::ok();
}

pv::Status install_launcher(const std::filesystem::path& folder) {
    // Environment lookups go straight to getenv.
    return install_launcher(folder, launcher_path([](const char* name) { return std::getenv(name); }));
}

}  // namespace updater
