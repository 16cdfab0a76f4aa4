// Installs the application launcher (the menu entry) for the app folder that
// holds the running program. Not part of this build yet: it fails with a
// sentence that says so and changes nothing.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace updater {

pv::Status install_launcher(const std::filesystem::path& app_folder);

}  // namespace updater
