/*
 * Bodies of the two dictation workers; each ends by posting its outcome to the App over the given
 * sender, whether it succeeded or failed.
 */
#include "app/workers/dictation_workers.h"

#include "app/workers/message.h"
#include "speech/locations.h"
#include "speech/setup.h"
#include "speech/transcribe.h"

namespace worker {

void transcribe(dictation::Recorder recorder, model::Settings settings, std::string target,
                std::uint64_t generation, app::WorkerSender out) {
    // The recorder is moved in, so this call owns the recording and it ends here, before
    // transcription.
    auto text =
        dictation::stop_and_transcribe(std::move(recorder), speech::with_resolved_paths(std::move(settings)));
    out.send(app::WorkerMessage::Transcribed{std::move(text), std::move(target), generation});
}

void set_up_speech(std::optional<std::filesystem::path> found_program, app::WorkerSender out,
                   Backends& backends) {
    // Each percentage is posted as it comes, and the callback hands the send result back to
    // install_speech. The Finished post follows once the install returns, carrying its status.
    auto result = backends.install_speech(found_program, [&out](std::uint8_t percent) {
        return out.send(app::WorkerMessage::SpeechSetup{app::SpeechSetupRunning{percent}});
    });
    out.send(app::WorkerMessage::SpeechSetup{app::SpeechSetupFinished{std::move(result)}});
}

}  // namespace worker
