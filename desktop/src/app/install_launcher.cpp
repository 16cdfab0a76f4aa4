/*
 * Fails every call with a fixed sentence; the folder argument is ignored.
 */
#include "app/install_launcher.h"

namespace updater {

pv::Status install_launcher(const std::filesystem::path&) {
    return pv::Error("installing the application launcher is not available in this build");
}

}  // namespace updater
