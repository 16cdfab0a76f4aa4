// Where the driver lives and how it gets there: the install folder of the
// pinned release (support folder / "cua-driver" / version), the program to
// run (the PYRVANE_CUA_BIN override first), and the installation: download,
// checksum, unpack in a temporary folder beside the install folder, removal
// of every other version, and the driver's own telemetry switched off.
//
// Threads: any; the driver start keeps two installations apart.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"
#include "computer/driver_manifest.h"

namespace computer {

// The wait for the telemetry command after an installation.
constexpr std::chrono::seconds kTelemetryLimit{10};

// The install folder of `manifest` in the support folder.
std::filesystem::path install_dir(const DriverManifest& manifest);
// The install folder of the manifest in force; none when it does not read.
std::optional<std::filesystem::path> install_dir();

// The program to run: PYRVANE_CUA_BIN when it names an existing file (not a
// folder), made absolute, else cua-driver in the install folder when it is a
// file, else none.
std::optional<std::filesystem::path> driver_program();
std::optional<std::filesystem::path> driver_program(const pv::EnvLookup& env);

// What a person reads when no driver can be had (below).
inline constexpr std::string_view kNotInstalledText = "Cua Driver isn't installed on this computer.";

// True when no driver can be had on this computer: PYRVANE_CUA_BIN is unset
// or names no executable file (a folder, a file without execute permission, a
// dangling link), there is no driver program in the install folder, and no
// download address is set (PYRVANE_CUA_URL). The normal case here: the driver
// is an outside party's program and nothing is installed.
bool no_driver_can_be_had();
bool no_driver_can_be_had(const pv::EnvLookup& env);

// Installs the pinned release into its install folder. Errors, in order of
// the steps:
// - "Cua Driver has no build for this system" (the manifest does not read);
// - "downloading Cua Driver" with its cause (driver_download.h);
// - "the Cua Driver download didn't match its checksum, so it wasn't used"
//   (nothing has touched the disk);
// - "creating \"<folder>\"" with the system error;
// - those of unpack_driver (driver_unpack.h).
// The temporary ".download-<uuid>" folder is removed whatever happens; after
// a success every other entry of the "cua-driver" folder is removed, and the
// installed program is run with "telemetry" "disable" (DO_NOT_TRACK=1, at
// most kTelemetryLimit, its outcome ignored).
pv::Status install_driver();

// The program, installed first when driver_program gives none. Error
// kNotInstalledText when no driver can be had.
pv::Result<std::filesystem::path> install_if_missing();

}  // namespace computer
