// Turning a recording into text with the speech program (whisper-cli):
// "-m <model> -f <wav> -l <language> -nt -np", run through the helper runner
// with a deadline and an output budget.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/result.h"
#include "model/settings.h"
#include "speech/recorder.h"

namespace dictation {

inline constexpr std::chrono::seconds kTranscribeLimit{300};
inline constexpr std::size_t kTranscribeOutputBudget = std::size_t{4} << 20;

// Stops the recording, writes its WAV through os::write_atomic, runs the
// program of `settings` (already through speech::with_resolved_paths) on it
// and returns the trimmed text. Failures: "not recording", "the recorder
// crashed", a MicError text, "No audio was recorded", the write's error,
// "Couldn't run the speech runtime (<whisper>)" with the start error,
// "Transcription failed: <stderr>" (also for the deadline and the budget,
// with the runner's text), "No speech detected". The WAV file is gone
// afterwards in every case.
pv::Result<std::string> stop_and_transcribe(Recorder recorder, model::Settings settings);

// How long the speech program may run and how much it may print.
struct TranscribeLimits {
    std::chrono::nanoseconds time = kTranscribeLimit;
    std::size_t output_budget = kTranscribeOutputBudget;
};

// Runs the speech program on a WAV file already written.
pv::Result<std::string> transcribe_file(const std::filesystem::path& wav, const model::Settings& settings,
                                        const TranscribeLimits& limits = {});

}  // namespace dictation
