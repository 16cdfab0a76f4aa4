/*
 * Answers every installer question with absence: no recorded location, and an uninstaller call
 * that fails with a message naming the program's folder.
 */
#include "os/installer.h"

#include <filesystem>
#include <system_error>

namespace os {

std::optional<std::string> installed_location(std::string_view) { return std::nullopt; }

std::string program_folder() {
    std::error_code ec;
    // /proc/self/exe links to the running executable; /opt/app/bin/app gives the folder
    // /opt/app/bin.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    return self.parent_path().string();
}

pv::Status run_uninstaller() { return run_uninstaller(program_folder()); }

pv::Status run_uninstaller(const std::string& folder) {
    // installed_location() never finds the installer's values.
    return pv::Error("This copy of Pyrvane wasn't installed with its installer, so its folder (" + folder +
                     ") was left in place. Delete it after Pyrvane quits.");
}

}  // namespace os
