// The dictation workers' bodies: the transcription of a finished recording
// and the speech set-up. Each posts its outcome (and the set-up its
// percentages) to the App; a post that fails drops the message.
//
// Threads: each body on its worker thread (worker::spawn).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/services.h"
#include "app/workers/backends.h"
#include "model/settings.h"
#include "speech/recorder.h"

namespace worker {

// Stops the recording, transcribes it with the settings (their paths resolved
// first) and posts Transcribed with the target's text and the generation.
void transcribe(dictation::Recorder recorder, model::Settings settings, std::string target,
                std::uint64_t generation, app::WorkerSender out);

// Runs the speech set-up, posting each new percentage and then its end.
void set_up_speech(std::optional<std::filesystem::path> found_program, app::WorkerSender out,
                   Backends& backends);

}  // namespace worker
