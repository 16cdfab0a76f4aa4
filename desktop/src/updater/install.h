// The update install: downloads a release's bundle and checksum, checks the
// digest before anything is written, and hands the bundle to the bundle
// installer in a fresh staging folder of the releases folder.
//
// Threads: blocking; runs on the update-install worker.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "updater/bundle.h"
#include "updater/release.h"
#include "updater/sources.h"

namespace updater {

// The releases folder: "releases" in the local product folder.
std::filesystem::path releases_folder();

// Installs the release into `releases` and returns the new desktop program.
// Failures: "invalid release source" (checked before any download), the
// downloads' own, those of verify_sha256 (nothing is created on disk), the
// folders' and the bundle installer's. The staging folder is always removed;
// an installed release folder is never removed.
pv::Result<std::filesystem::path> install_release(const Sources& sources, const Release& release,
                                                  const std::filesystem::path& releases,
                                                  const AfterInstall& after);

}  // namespace updater
