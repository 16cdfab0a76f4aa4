// `hooks remove-all`, run by the desktop while it uninstalls itself: takes the
// hooks out of the agents' settings, then deletes the engine's support folder.
// What cannot be deleted now is left to a one-shot autostart entry, which
// deletes the folder and then itself at the user's next sign-in.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/result.h"
#include "hooks/report_lines.h"

namespace hooks {

// Tries after the first before the deletion is left to the next sign-in,
// and the pause before each of them.
constexpr int kRemovalRetries = 10;
constexpr std::chrono::milliseconds kRemovalPause{500};

// How the support folder is deleted; tests stand in for the file system.
struct FolderRemoval {
    std::function<bool(const std::filesystem::path&)> remove_tree;  // true when it deleted everything
    std::function<void(std::chrono::milliseconds)> pause;           // waits between tries
    // Run in order after the uninstall and before the deletion, so that the
    // programs the engine runs from the folder (the computer-use driver, the
    // bus daemon) let go of their files; their outcomes are not looked at.
    std::vector<std::function<void()>> release_files{};
};

// Deletes with everything in it, pausing with the thread's sleep.
FolderRemoval real_folder_removal();

// The autostart entry that deletes the folder at the next sign-in:
// "vesmark-pyrvane-cleanup.desktop" in the "autostart" folder of the roaming
// folder.
std::filesystem::path cleanup_entry_path();

// Writes the cleanup entry: it runs rm (by its full path) with "-r", "-f",
// "--", the folder and the entry's own path, each argument quoted for the
// entry's Exec key. Errors: the entry's text and the write's.
pv::Status schedule_folder_removal(const std::filesystem::path& folder);

// 1. Uninstall; its error ends remove-all before anything is deleted.
// 2. Run the removal's release_files (the programs that keep files in it stop).
// 3. When the support folder did not exist before (the lock made it), it is
//    deleted again quietly and remove-all ends without a message.
// 4. Delete the folder; while that fails and it still exists, pause and try
//    again up to kRemovalRetries times; then print "Removed {}".
// 5. Otherwise schedule the rest for the next sign-in and print "Removed {}
//    except files still in use; Linux removes those when you next sign in".
//    Failure: "scheduling the rest of Pyrvane's folder for removal" over the
//    error.
pv::Status remove_all(const ReportLines& lines = standard_lines());
pv::Status remove_all(const ReportLines& lines, const FolderRemoval& removal);

}  // namespace hooks
