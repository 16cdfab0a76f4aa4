/*
 * Runs the speech program on a WAV file and turns the result into text or an error.
 * stop_and_transcribe stops the recorder, encodes its samples with wav_bytes, writes them to the
 * recorder's WAV path and calls transcribe_file. transcribe_file sorts failures into start
 * failures, runner failures, nonzero exits, output that isn't UTF-8, and empty text.
 */
#include "speech/transcribe.h"

#include "common/utf8.h"
#include "os/write_atomic.h"
#include "platform/helper_runner.h"
#include "speech/wav.h"

namespace dictation {
pv::Result<std::string> transcribe_file(const std::filesystem::path& wav, const model::Settings& settings,
                                        const TranscribeLimits& limits) {
    platform::HelperCommand cmd;
    cmd.program = settings.whisper;
    cmd.args = {"-m", settings.whisper_model,   "-f",  wav.string(),
                "-l", settings.speech_language, "-nt", "-np"};
    cmd.output_budget = limits.output_budget;
    auto ran = platform::run_helper(cmd, limits.time);
    if (!ran.ok()) {
        pv::Error e = std::move(ran).error();
        const std::string context = "Couldn't run the speech runtime (" + settings.whisper + ")";
        // A runner error whose message starts with "starting " and has causes is treated as a
        // failure to start the program. The user then sees the program path with the system's
        // cause and errno, not the runner's wording.
        if (e.message.rfind("starting ", 0) == 0 && !e.causes.empty()) {
            // The start error's cause is the system's error.
            pv::Error out(context);
            out.causes.assign(e.causes.begin(), e.causes.end());
            out.sys_errno = e.sys_errno;
            return out;
        }
        return pv::Error("Transcription failed: " + e.full_text());
    }
    // stderr is decoded lossily because it only feeds the message; stdout must be valid UTF-8
    // because it becomes the result.
    if (ran->status != 0) return pv::Error("Transcription failed: " + pv::utf8_lossy(ran->stderr));
    if (auto bad = pv::utf8_error(ran->stdout)) return pv::Error(*bad);
    std::string_view text = pv::trim_white_space(ran->stdout);
    if (text.empty()) return pv::Error("No speech detected");
    return std::string(text);
}

pv::Result<std::string> stop_and_transcribe(Recorder recorder, model::Settings settings) {
    auto samples = recorder.stop_and_take();
    if (!samples.ok()) return std::move(samples).error();
    if (samples->empty()) return pv::Error("No audio was recorded");
    {
        std::string bytes = wav_bytes(*samples);
        samples->clear();
        samples->shrink_to_fit();
        auto written = os::write_atomic(recorder.wav_path(), bytes);
        if (!written.ok()) return std::move(written).error();
    }
    return transcribe_file(recorder.wav_path(), settings);
    // `recorder` goes out of scope here and deletes the WAV file.
}

}  // namespace dictation
