// settings.json in the roaming product folder: the loader of model::Settings
// (declared with the record) and the dictation set-up's edit, the file's only
// writer.
//
// Threads: read on the UI thread and the speech set-up's worker; written
// only by that worker, through write_atomic(), so no reader sees a torn file.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace os {

// Puts the speech program and model into settings.json, keeping every other
// key and value: `whisper` and `whisper_model` are set, and
// `speech_language` becomes "auto" unless it already holds a non-empty
// string. The object is written pretty (two spaces, keys in byte order, no
// final line feed). A missing file counts as an empty object. Errors, each
// with the underlying error as its cause, leave the file untouched:
//   "couldn't read Pyrvane's settings"
//   "Pyrvane's settings.json isn't valid JSON"
//   "Pyrvane's settings.json isn't a JSON object"   (no cause)
//   "couldn't save Pyrvane's settings"
pv::Status set_speech_settings(const std::filesystem::path& file, std::string_view whisper,
                               std::string_view whisper_model);
pv::Status set_speech_settings(std::string_view whisper, std::string_view whisper_model);

}  // namespace os
