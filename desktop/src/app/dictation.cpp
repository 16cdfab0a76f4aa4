// Dictation on the UI thread: the one toggle that starts or stops a
// recording, the offer to download the speech program or model when one is
// missing and the set-up's progress toast, and dropping a recording or offer
// the user moved away from. The recorder, the transcription and the set-up
// run on workers and answer with worker messages (ask_results.cpp).
#include <memory>

#include "app/app.h"
#include "app/workers/dictation_workers.h"
#include "app/workers/spawn.h"
#include "model/debug_log.h"
#include "speech/locations.h"

namespace app {

namespace {

using dictation::DictationTarget;

constexpr std::chrono::seconds kSetupToastTime{30};
constexpr std::uint32_t kModelMegabytes = 148;
constexpr std::uint32_t kProgramMegabytes = 1;
constexpr std::string_view kNoReplyRecipient = "No agent to dictate a reply to.";

constexpr std::string_view kOfferStart =
    "Pyrvane turns your voice into text on this computer; your audio never leaves it. It needs to "
    "download ";
constexpr std::string_view kProgramOnly = "its speech program once (1 MB, from Pyrvane's releases)";
constexpr std::string_view kModelAndProgram =
    "a speech model once (148 MB, from Hugging Face) and its speech program (1 MB, from Pyrvane's "
    "releases)";
constexpr std::string_view kModelOnly = "a speech model once (148 MB, from Hugging Face)";

std::string offer_text(bool program_missing, bool model_missing) {
    std::string_view what = !model_missing ? kProgramOnly : program_missing ? kModelAndProgram : kModelOnly;
    return std::string(kOfferStart) + std::string(what) + ".";
}

// A reply to another agent than `kept` (to any agent when none is kept).
bool reply_elsewhere(const DictationTarget& target, const std::optional<std::string>& kept) {
    return target.kind == DictationTarget::Kind::Reply && (!kept || target.agent_id != *kept);
}

// Lets go of a recording on a worker: stopping waits for the recorder thread.
void drop_recorder(dictation::Recorder recorder) {
    auto held = std::make_shared<dictation::Recorder>(std::move(recorder));
    worker::spawn([held] { (void)held; });
}

// settings.json, or the defaults when it cannot be read.
model::Settings dictation_settings(const AppFolders& folders) {
    auto loaded = model::Settings::load(folders.roaming / "settings.json");
    return loaded.ok() ? std::move(*loaded) : model::Settings::default_settings();
}

}  // namespace

void App::start_dictation(DictationTarget target) {
    if (dictation.recorder) {
        // A recording is always transcribed into the target it was started for.
        dictation::Recorder recorder = std::move(*dictation.recorder);
        dictation.recorder.reset();
        auto held = std::make_shared<dictation::Recorder>(std::move(recorder));
        model::Settings settings =
            speech::with_resolved_paths(dictation_settings(folders_), backends->speech_places());
        model::debug_line("dictation: transcribing for " + dictation.target.to_text());
        worker::spawn([held, settings = std::move(settings), text = dictation.target.to_text(),
                       generation = dictation.generation, out = worker_sender()] {
            worker::transcribe(std::move(*held), settings, text, generation, out);
        });
        return;
    }
    if (target.kind == DictationTarget::Kind::Reply &&
        model::agent_by_id(model.agents, target.agent_id) == nullptr) {
        // Nobody to reply to (the menu found no live agent, or the agent
        // has gone): the panel says so where the agents are listed.
        model::debug_line("dictation: no agent for " + target.to_text());
        if (model.panel != model::View::Inbox && model.panel != model::View::Agents)
            set_view(model::View::Inbox);
        set_toast(std::string(kNoReplyRecipient));
        return;
    }
    if (speech_setup) {
        speech_setup->target = std::move(target);
        show_dictation_setup_progress(speech_setup->shown_percent.value_or(0));
        return;
    }
    const speech::SpeechCheck check =
        speech::check_installed(dictation_settings(folders_), backends->speech_places());
    if (check.ready) {
        begin_recording(std::move(target));
        return;
    }
    const bool point = target.kind == DictationTarget::Kind::PointAsk;
    if (!point && !model.panel) {
        if (target.kind == DictationTarget::Kind::Assistant) {
            set_view(model::View::Assistant);
        } else {
            open_agent_chat(target.agent_id);
        }
    }
    model::debug_line("dictation: offer for " + target.to_text());
    model.dictation_offer = model::DictationOffer{offer_text(!check.program, !check.model_found), point, {}};
    if (target.kind == DictationTarget::Kind::Reply)
        model.dictation_offer->recipient = agent_name(target.agent_id);
    dictation.offer = DictationOfferRun{check.program, !check.model_found, std::move(target)};
}

void App::begin_recording(DictationTarget target) {
    auto started = backends->start_recorder();
    if (!started.ok()) {
        model::debug_line("dictation: no recording (" + started.error().full_text() + ")");
        // Linux has no per-program microphone switch to open: a refused
        // source only says so.
        if (auto mic = dictation::mic_error_of(started.error())) {
            set_toast(std::string(dictation::mic_error_text(*mic)));
        } else {
            set_toast("Couldn't start dictation: " + started.error().full_text());
        }
        return;
    }
    ++dictation.generation;
    dictation.recording = true;
    model.dictating = true;
    dictation.for_point_ask = target.kind == DictationTarget::Kind::PointAsk;
    model.point_ask.listening = dictation.for_point_ask;
    if (dictation.recorder) drop_recorder(std::move(*dictation.recorder));
    dictation.recorder = std::move(*started);
    dictation.target = std::move(target);
}

void App::answer_dictation_offer(bool yes) {
    model.dictation_offer.reset();
    std::optional<DictationOfferRun> offer = std::exchange(dictation.offer, std::nullopt);
    if (!offer || !yes || speech_setup || dictation.recorder || dictation.recording) return;
    std::uint32_t megabytes =
        (offer->model_missing ? kModelMegabytes : 0) + (offer->program ? 0 : kProgramMegabytes);
    speech_setup = SpeechSetupRun{offer->target, std::uint8_t{0}, megabytes};
    show_dictation_setup_progress(0);
    worker::spawn([program = offer->program, out = worker_sender(), backends = backends] {
        worker::set_up_speech(program, out, *backends);
    });
}

void App::show_dictation_setup_progress(std::uint8_t percent) {
    const std::uint32_t megabytes = speech_setup ? speech_setup->megabytes : kModelMegabytes;
    set_toast("Setting up dictation (" + std::to_string(megabytes) + " MB, once)\u2026 " +
                  std::to_string(percent) + "%",
              kSetupToastTime);
}

void App::cancel_dictation() {
    if (speech_setup) speech_setup->target.reset();
    dictation.offer.reset();
    model.dictation_offer.reset();
    if (dictation.recorder) {
        drop_recorder(std::move(*dictation.recorder));
        dictation.recorder.reset();
    }
    ++dictation.generation;
    dictation.recording = false;
    model.dictating = false;
    dictation.for_point_ask = false;
    model.point_ask.listening = false;
}

void App::drop_dictation_for_gone(const model::TextSet& listed) {
    auto gone = [&](const DictationTarget& target) {
        return target.kind == DictationTarget::Kind::Reply && !listed.contains(target.agent_id);
    };
    if (speech_setup && speech_setup->target && gone(*speech_setup->target)) speech_setup->target.reset();
    if (dictation.offer && gone(dictation.offer->target)) {
        dictation.offer.reset();
        model.dictation_offer.reset();
    }
    if (dictation.recorder && gone(dictation.target)) cancel_dictation();
}

void App::keep_dictation_for(const std::optional<std::string>& agent_id) {
    if (speech_setup && speech_setup->target && reply_elsewhere(*speech_setup->target, agent_id))
        speech_setup->target.reset();
    if (dictation.offer && reply_elsewhere(dictation.offer->target, agent_id)) {
        dictation.offer.reset();
        model.dictation_offer.reset();
    }
    if (dictation.recorder && reply_elsewhere(dictation.target, agent_id)) cancel_dictation();
}

}  // namespace app
