// The release bundle: a gzip'd tar archive of the release's files at its top
// level. Its contents are checked without trusting it (exact entry names,
// regular files only, programs built for this processor), then unpacked,
// the new desktop checks itself against the new engine, and the release
// moves into a folder of its own in one rename. Archives are read by bsdtar
// through the helper runner; nothing in the archive runs before its checks
// passed.
//
// Threads: blocking; runs on the update-install worker.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/helper_runner.h"

namespace updater {

// The bundle's entries.
inline constexpr std::string_view kAppProgram = "vesmark-pyrvane";
inline constexpr std::string_view kEngineProgram = "pyrvane-engine";
inline constexpr std::string_view kBusProgram = "vesmark-bus";
inline constexpr std::string_view kSpeechProgram = "whisper-cli";
inline constexpr std::string_view kAppIcon = "vesmark-pyrvane.png";
inline constexpr std::string_view kStagedBundle = "bundle.tar.gz";

const std::vector<std::string>& required_entries();
const std::vector<std::string>& optional_entries();

// The steps after the rename, which other parts of the desktop provide.
struct AfterInstall {
    // Points the application launcher at the release folder.
    std::function<pv::Status(const std::filesystem::path& folder)> install_launcher;
    // Rewrites the start-at-sign-in entry for the new program when that entry
    // exists; nothing when it does not (unset: nothing to do).
    std::function<pv::Status(const std::filesystem::path& program)> refresh_autostart;
};

// Whether every required name occurs exactly once, and every entry is a
// required or optional name occurring exactly once.
bool archive_listing_is_exact(const std::vector<std::string>& entries,
                              const std::vector<std::string>& required,
                              const std::vector<std::string>& optional);

// Whether the bytes are a 64-bit little-endian ELF program for x86-64;
// else "release program is not native to this Linux architecture".
pv::Status check_native_arch(std::string_view bytes);

// A prepared bsdtar run with the arguments.
platform::HelperCommand tar_command(std::vector<std::string> args);

// The names bsdtar lists (-tf) in the archive, one per line. Failures:
// the runner's, "invalid release archive" (non-zero exit), or the output's
// "stream did not contain valid UTF-8".
pv::Result<std::vector<std::string>> list_archive(const std::filesystem::path& archive);

// Writes the bundle's bytes into `staging` (and lets go of them before the
// checks run), unpacks and checks it there, then renames it to
// `<releases>/<version>-<uuid>` and runs the steps after the install.
// Returns the new release folder's desktop program. Any failure before the
// rename leaves only the staging folder for the caller to remove.
pv::Result<std::filesystem::path> unpack_bundle(const std::filesystem::path& staging, std::string bytes,
                                                const std::filesystem::path& releases,
                                                const std::string& version, const AfterInstall& after);

// A fresh random version 4 UUID in lower-case hyphenated form.
std::string hyphenated_uuid();

}  // namespace updater
