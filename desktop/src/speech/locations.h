// Where dictation finds its speech program (whisper-cli) and its model, and
// whether both are there. Quick, synchronous file-system lookups that the UI
// thread and the workers call directly.
//
// The speech folder is <local>/Vesmark Pyrvane/speech (os/folders.h). The own
// folders, searched first for the program, are the folder of the running
// program (/proc/self/exe), then the speech folder. A program is an
// executable regular file, links followed; a model is any existing entry that
// is not a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/settings.h"

namespace speech {

inline constexpr std::string_view kDefaultProgram = "whisper-cli";
inline constexpr std::string_view kModelFile = "ggml-base.bin";

// The places a lookup searches; the tests build their own.
struct Places {
    std::vector<std::filesystem::path> own_folders;  // the program's folder, then the speech folder
    std::filesystem::path speech_folder;
    std::optional<std::string> path_var;  // PATH; none when unset
};

// The places of this process.
Places current_places();

// <local>/Vesmark Pyrvane/speech.
std::filesystem::path speech_folder();

// The own folders, in search order (the program's folder is left out when it
// cannot be learned).
std::vector<std::filesystem::path> own_speech_folders();

// The "whisper_model" setting when it names an existing file (exactly as
// written, not trimmed), else the speech folder's ggml-base.bin when it
// exists, else none.
std::optional<std::filesystem::path> model_path(std::string_view setting);
std::optional<std::filesystem::path> model_path(std::string_view setting, const Places& places);

// The program the "whisper" setting names: a bare name (or an empty setting,
// which means "whisper-cli") is searched in the own folders, then PATH; a
// path is used when it names a program, else "whisper-cli" is searched.
std::optional<std::filesystem::path> find_whisper(std::string_view setting);
std::optional<std::filesystem::path> find_whisper(std::string_view setting, const Places& places);

// The answer of the readiness check.
struct SpeechCheck {
    bool ready = false;                            // program and model found
    std::optional<std::filesystem::path> program;  // the program found, if any
    bool model_found = false;
    bool operator==(const SpeechCheck&) const = default;
};

SpeechCheck check_installed(const model::Settings& settings);
SpeechCheck check_installed(const model::Settings& settings, const Places& places);

// The settings with "whisper" and "whisper_model" replaced by the paths found;
// what is not found stays as it was, as does every other key.
model::Settings with_resolved_paths(model::Settings settings);
model::Settings with_resolved_paths(model::Settings settings, const Places& places);

}  // namespace speech
