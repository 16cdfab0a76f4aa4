/*
 * Carries out remove-all in order: it uninstalls the hooks, deletes the support folder with
 * retries, and writes an autostart entry that runs rm on the folder and on itself when files stay
 * in use. Deletion and waiting come through FolderRemoval so they can be replaced;
 * real_folder_removal supplies the file system and the thread's sleep.
 */
#include "hooks/remove_all.h"

#include <string>
#include <system_error>
#include <thread>

#include "common/folders.h"
#include "hooks/hook_settings.h"
#include "platform/desktop_entry.h"
#include "platform/program_finder.h"
#include "platform/support.h"

namespace hooks {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCleanupName = "Vesmark Pyrvane cleanup";
constexpr const char* kCleanupFile = "vesmark-pyrvane-cleanup.desktop";
constexpr const char* kFallbackRm = "/bin/rm";

// symlink_status does not follow a link, so a link itself counts as present; an error other than
// not-found also counts as present.
bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// mkdir -p; folders it makes are private to the user.
pv::Status make_folders(const fs::path& dir) {
    std::error_code ec;
    // An existing folder is left as it is; only a missing one is made private.
    if (fs::is_directory(dir, ec)) return pv::ok();
    return pv::ensure_private_dir(dir);
}

}  // namespace

FolderRemoval real_folder_removal() {
    return {
        .remove_tree =
            [](const fs::path& folder) {
                std::error_code ec;
                fs::remove_all(folder, ec);
                return !ec;
            },
        .pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
    };
}

fs::path cleanup_entry_path() { return pv::user_folders().roaming / "autostart" / kCleanupFile; }

pv::Status schedule_folder_removal(const fs::path& folder) {
    const fs::path entry = cleanup_entry_path();
    const auto rm = platform::find_program("rm");
    platform::DesktopEntry desktop_entry{
        .name = kCleanupName,
        .exec = {rm ? rm->string() : kFallbackRm, "-r", "-f", "--", folder.string(), entry.string()},
    };
    const std::string text = PV_TRY(platform::desktop_entry_text(desktop_entry));
    PV_TRY(make_folders(entry.parent_path()));
    return platform::write_file_atomic(entry, text);
}

pv::Status remove_all(const ReportLines& lines) { return remove_all(lines, real_folder_removal()); }

pv::Status remove_all(const ReportLines& lines, const FolderRemoval& removal) {
    const fs::path support = platform::support_dir();
    // Checked before uninstall, whose lock creates the folder when it is missing.
    const bool existed = exists_no_follow(support);
    PV_TRY(uninstall(lines));
    // The bus daemon lets go of its files in the folder.
    if (removal.stop_programs) removal.stop_programs();
    if (!existed) {
        removal.remove_tree(support);
        return pv::ok();
    }
    // Attempts run from 0 to kRemovalRetries, so with 10 and 500 ms that is up to 11 tries and 10
    // pauses, about 5 seconds.
    for (int attempt = 0;; ++attempt) {
        if (removal.remove_tree(support) || !exists_no_follow(support)) {
            lines.out("Removed " + support.string());
            return pv::ok();
        }
        if (attempt == kRemovalRetries) break;
        removal.pause(kRemovalPause);
    }
    pv::Status scheduled = schedule_folder_removal(support);
    if (!scheduled.ok())
        return std::move(scheduled).error().context("scheduling the rest of Pyrvane's folder for removal");
    lines.out("Removed " + support.string() +
              " except files still in use; Linux removes those when you next sign in");
    return pv::ok();
}

}  // namespace hooks
