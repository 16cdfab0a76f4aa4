// Setting up dictation: fetching the speech program (a zip from the release
// repository, checked against its .sha256 and unpacked by bsdtar) and the
// model (streamed, hashed and written piece by piece), then naming both in
// settings.json. Runs on the set-up worker; progress goes out through the
// given post function.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "speech/setup_client.h"
#include "updater/sources.h"

namespace speech {

inline constexpr std::string_view kRuntimeAsset = "Vesmark-Pyrvane-whisper-linux-x86_64.zip";
inline constexpr std::string_view kRuntimeVersion = "0.6.16";
inline constexpr std::string_view kLicenseFile = "WHISPER-LICENSE";
inline constexpr const char* kModelsVariable = "PYRVANE_MODELS_URL";
// The SHA-256 of the ggml-base.bin the model host serves.
inline constexpr std::string_view kModelSha256 =
    "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe";
inline constexpr std::uint64_t kAssumedModelSize = 147'951'465;
inline constexpr std::size_t kChecksumLimit = 4096;
inline constexpr std::size_t kArchiveLimit = std::size_t{64} << 20;
inline constexpr std::size_t kModelLimit = std::size_t{256} << 20;

// Posts one percentage (0-99); false when the UI has gone.
using PostProgress = std::function<bool(std::uint8_t percent)>;

// Everything a run reads from its surroundings.
struct SetupPlaces {
    updater::Sources sources;                              // the release repository
    std::string models_url;                                // the model host's folder; empty: unset
    std::filesystem::path speech_folder;                   // where the program and model go
    std::vector<std::filesystem::path> own_folders;        // see locations.h
    std::filesystem::path settings_file;                   // settings.json
    std::string model_sha256 = std::string(kModelSha256);  // only tests set another
    ClientTimeouts timeouts;
};

// The lines of bsdtar's listing: a final line ending makes no empty line, a
// carriage return before a line feed is dropped; output that is not UTF-8
// fails with the decoding error.
pv::Result<std::vector<std::string>> listing_lines(const std::string& out);

// The places of this process (the variables of the environment).
SetupPlaces current_setup_places();

// Fetches one release file whole. Failures: "the speech runtime download is
// outside Pyrvane's release repository", "this version's speech runtime isn't
// published" (404), "GitHub answered <status>", "couldn't reach GitHub
// (<error>)", or the client's error for a body over the limit.
pv::Result<std::string> release_asset(SetupClient& client, const updater::Sources& sources,
                                      const std::string& url, std::size_t byte_limit);

// The runtime step (when `found_program` is none), the model step (when no
// model is found) and the settings step, in this order; the first failure
// ends the run.
pv::Status install_runtime_and_model(const std::optional<std::filesystem::path>& found_program,
                                     const PostProgress& progress);
pv::Status install_runtime_and_model(const std::optional<std::filesystem::path>& found_program,
                                     const PostProgress& progress, const SetupPlaces& places);

}  // namespace speech
