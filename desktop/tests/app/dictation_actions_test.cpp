// Dictation driven by actions, activation words and the workers' messages:
// the toggle for each target, the offer and the set-up's progress, the
// microphone's failures, dropping a recording aimed elsewhere, and the
// Point & Ask hotkey's tap and hold.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/app.h"
#include "app_support.h"
#include "fake_backends.h"

namespace {

using namespace std::chrono_literals;
using app::Action;
using app::WorkerMessage;
using dictation::DictationTarget;
using Kind = dictation::DictationTarget::Kind;

// Targets with an empty id: the assistant's box and the Point & Ask card; `reply_to` below names
// the agent whose draft receives the words.
const DictationTarget kAsk{Kind::Assistant, {}};
const DictationTarget kPoint{Kind::PointAsk, {}};
DictationTarget reply_to(std::string id) { return {Kind::Reply, std::move(id)}; }

// A live agent whose handle equals its id; the fixture loads "a" and "b" so that reply targets and
// `OpenAgent` name agents the model knows.
model::Agent agent(std::string id) {
    model::Agent a;
    a.id = std::move(id);
    a.handle = a.id;
    a.live = true;
    return a;
}

struct Fixture {
    app_test::Harness h;
    std::shared_ptr<app_test::FakeBackends> fake = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    // The backends and the dictation folder are set on the harness before `h.make()`, so the App
    // it builds uses the fake backends and that folder.
    Fixture() {
        h.backends = fake;
        fake->dictation_folder = h.dir.path / "dictation";
        a = h.make();
        a->model.agents = {agent("a"), agent("b")};
    }
    // settings.json naming the fake speech program and a model that makes
    // it print `words`; a part left out is missing.
    void install(bool program, bool model, const std::string& words = "hello there") {
        // The model file's text decides what the fake program prints. Calling this again mid-test
        // rewrites both files, which is how a set-up can find every part present once it finishes.
        std::filesystem::create_directories(h.roaming());
        std::ofstream(h.dir.path / "model.bin") << "text: " << words;
        std::ofstream(h.roaming() / "settings.json")
            << "{\"whisper\": \"" << (program ? PV_FAKE_WHISPER : "/no/such/whisper")
            << "\", \"whisper_model\": \""
            << (model ? (h.dir.path / "model.bin").string() : "/no/such/model.bin") << "\"}";
    }
    // A second dictate while recording stops the recording rather than starting another, as the
    // first test shows.
    void dictate(DictationTarget target) { a->apply_action(Action::Dictate{std::move(target)}); }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    // True only while a recorder object exists; `dictation.recording` can stay true after it is
    // gone, until the words arrive.
    bool recording() const { return a->dictation.recorder.has_value(); }
    // Runs frames until `done` holds; false after 20 s.
    bool frames_until(const std::function<bool()>& done) {
        // Measured on the steady clock, not the harness clock: each pass runs one `update`, where
        // worker messages are handled, then sleeps 1 ms so worker threads can progress.
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

TEST(DictationActions, TwoPressesPutTheWordsInTheirTargetsBox) {
    Fixture f;
    f.install(true, true);
    f.dictate(kAsk);
    ASSERT_TRUE(f.recording()) << f.toast();
    EXPECT_TRUE(f.a->model.dictating);
    // The stopping press ends the recorder at once, but the words come later through a worker
    // message, so the frames loop waits for `dictating` to clear.
    f.dictate(kAsk);
    EXPECT_FALSE(f.recording());
    EXPECT_TRUE(f.a->dictation.recording);  // until the words arrive
    ASSERT_TRUE(f.frames_until([&] { return !f.a->model.dictating; })) << f.toast();
    EXPECT_EQ(f.a->inputs.assistant, "hello there");

    // A recording for agent a, stopped from b's box, goes to a's draft.
    f.dictate(reply_to("a"));
    // Stopped from b's box, yet the words follow the recording's own target, so no draft for b is
    // created.
    f.dictate(reply_to("b"));
    ASSERT_TRUE(f.frames_until([&] { return !f.a->model.dictating; })) << f.toast();
    EXPECT_EQ(f.a->inputs.drafts.drafts["a"].text, "hello there");
    EXPECT_FALSE(f.a->inputs.drafts.drafts.contains("b"));
}

TEST(DictationActions, OfferNamesWhatIsMissingAndTheSetUpItsSize) {
    const std::string start =
        "Pyrvane turns your voice into text on this computer; your audio never leaves it. It needs to "
        "download ";
    struct Row {
        bool program, model;
        std::string what;
        const char* progress;
        bool installed_found;  // the set-up is handed the program found
    };
    // The size is the sum of the missing parts: 148 MB for the model plus 1 MB for the program
    // gives 149 MB. When the program exists, the install is handed its path; otherwise it gets
    // "-".
    const Row rows[] = {
        {false, true, "its speech program once (1 MB, from Pyrvane's releases).",
         "Setting up dictation (1 MB, once)\u2026 0%", false},
        {true, false, "a speech model once (148 MB, from Hugging Face).",
         "Setting up dictation (148 MB, once)\u2026 0%", true},
        {false, false,
         "a speech model once (148 MB, from Hugging Face) and its speech program (1 MB, from Pyrvane's "
         "releases).",
         "Setting up dictation (149 MB, once)\u2026 0%", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        f.install(row.program, row.model);
        std::promise<void> go;
        std::shared_future<void> gate = go.get_future().share();
        // The gate keeps the install worker blocked until the progress toast has been checked,
        // then it fails with "no network." so the failure toast can be checked too.
        f.fake->speech_install = [gate](const speech::PostProgress&) {
            gate.wait();
            return pv::Status(pv::Error("no network."));
        };
        f.dictate(kAsk);
        EXPECT_FALSE(f.recording());
        ASSERT_TRUE(f.a->model.dictation_offer);
        EXPECT_EQ(f.a->model.dictation_offer->text, start + row.what);
        EXPECT_FALSE(f.a->model.dictation_offer->point_ask);
        EXPECT_EQ(f.a->model.panel, model::View::Assistant);  // where the offer shows

        f.a->apply_action(Action::AnswerDictationOffer{true});
        EXPECT_FALSE(f.a->model.dictation_offer);
        EXPECT_EQ(f.toast(), row.progress);
        // The progress toast is held for 30 s on the harness clock.
        EXPECT_EQ(*f.a->toast_until - f.h.clock->now(), 30s);
        go.set_value();
        // `speech_setup` clears once the install's result has been handled in a frame.
        ASSERT_TRUE(f.frames_until([&] { return !f.a->speech_setup; }));
        EXPECT_EQ(f.toast(), "Couldn't set up dictation: no network. Try again.");
        // `calls` is read under the fake's mutex.
        std::lock_guard lock(f.fake->mu);
        EXPECT_EQ(f.fake->calls.back(),
                  "install " + (row.installed_found ? std::string(PV_FAKE_WHISPER) : std::string("-")));
    }
}

TEST(DictationActions, OfferPlacesAndNotNow) {
    Fixture f;
    f.install(true, false);
    // A reply's offer opens that agent's chat; Point & Ask's shows in the card.
    f.dictate(reply_to("b"));
    ASSERT_TRUE(f.a->model.chat);
    EXPECT_EQ(f.a->model.chat->agent_id, "b");
    f.dictate(kPoint);
    ASSERT_TRUE(f.a->model.dictation_offer);
    EXPECT_TRUE(f.a->model.dictation_offer->point_ask);
    EXPECT_EQ(f.a->dictation.offer->target, kPoint);

    f.a->apply_action(Action::AnswerDictationOffer{false});
    EXPECT_FALSE(f.a->model.dictation_offer);
    EXPECT_FALSE(f.a->speech_setup);
    // With no offer pending, answering yes starts no set-up.
    f.a->apply_action(Action::AnswerDictationOffer{true});  // no offer left
    EXPECT_FALSE(f.a->speech_setup);
}

TEST(DictationActions, DictatingDuringTheSetUpOnlyMovesItsTarget) {
    Fixture f;
    f.install(true, false);
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    // Reports 40% before blocking, so the toast shows a percentage that came from the worker.
    f.fake->speech_install = [gate](const speech::PostProgress& progress) {
        progress(40);
        gate.wait();
        return pv::ok();
    };
    f.dictate(kAsk);
    f.a->apply_action(Action::AnswerDictationOffer{true});
    ASSERT_TRUE(f.frames_until([&] { return f.toast() == "Setting up dictation (148 MB, once)\u2026 40%"; }));

    const std::uint64_t toast_id = f.a->model.toast->id;
    f.dictate(reply_to("a"));
    EXPECT_EQ(f.a->speech_setup->target, reply_to("a"));
    // Dictating during the set-up shows the same progress text again as a new toast, so its id is
    // one higher.
    EXPECT_EQ(f.a->model.toast->id, toast_id + 1);  // shown again
    EXPECT_EQ(f.toast(), "Setting up dictation (148 MB, once)\u2026 40%");
    EXPECT_FALSE(f.a->model.dictation_offer);
    EXPECT_FALSE(f.recording());

    // Once set up it listens for the last target.
    f.install(true, true);
    go.set_value();
    ASSERT_TRUE(f.frames_until([&] { return f.recording(); }));
    EXPECT_EQ(f.toast(), "Dictation is set up. Listening\u2026");
    EXPECT_EQ(f.a->dictation.target, reply_to("a"));
}

TEST(DictationActions, MicrophoneFailuresLeaveDictationIdle) {
    struct Row {
        pv::Error error;
        std::string toast;
    };
    // The no-microphone and denied messages pass through unchanged; any other error is shown after
    // "Couldn't start dictation: " with its context chain, for example "couldn't open the source:
    // device busy".
    const Row rows[] = {
        {pv::Error(std::string(dictation::kNoMicrophone)), std::string(dictation::kNoMicrophone)},
        {pv::Error(std::string(dictation::kMicrophoneDenied)), std::string(dictation::kMicrophoneDenied)},
        {pv::Error("device busy").context("couldn't open the source"),
         "Couldn't start dictation: couldn't open the source: device busy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.toast);
        Fixture f;
        f.install(true, true);
        f.fake->recorder_error = row.error;
        f.dictate(kPoint);
        EXPECT_EQ(f.toast(), row.toast);
        EXPECT_FALSE(f.recording());
        EXPECT_FALSE(f.a->model.dictating);
        EXPECT_FALSE(f.a->model.point_ask.listening);
        EXPECT_TRUE(f.h.services->opened.empty());  // no settings page to open here
    }
}

TEST(DictationActions, OpeningAnotherChatDropsOnlyARecordingForAnotherReply) {
    struct Row {
        DictationTarget target;
        bool kept;
    };
    // Opening b's chat drops only a recording for a reply to another agent, here "a". A dropped
    // recording moves the generation on by one; a kept one leaves it as it was.
    const Row rows[] = {
        {kAsk, true},
        {kPoint, true},
        {reply_to("b"), true},
        {reply_to("a"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target.to_text());
        Fixture f;
        f.install(true, true);
        f.dictate(row.target);
        ASSERT_TRUE(f.recording());
        const std::uint64_t generation = f.a->dictation.generation;
        f.a->apply_action(Action::OpenAgent{"b"});
        EXPECT_EQ(f.recording(), row.kept);
        EXPECT_EQ(f.a->model.dictating, row.kept);
        EXPECT_EQ(f.a->dictation.generation, row.kept ? generation : generation + 1);
    }
    // An offer and a set-up aimed at another reply lose their target too.
    Fixture f;
    f.install(true, false);
    f.dictate(reply_to("a"));
    ASSERT_TRUE(f.a->model.dictation_offer);
    f.a->apply_action(Action::OpenAgent{"b"});
    EXPECT_FALSE(f.a->model.dictation_offer);
    EXPECT_FALSE(f.a->dictation.offer);
    // A set-up run is placed directly with reply "a" as its target and no progress; after opening
    // b the run remains but its target is empty.
    f.a->speech_setup = app::SpeechSetupRun{reply_to("a"), std::nullopt};
    f.a->apply_action(Action::OpenAgent{"b"});
    EXPECT_FALSE(f.a->speech_setup->target);
}

TEST(DictationActions, CancelledRecordingsWordsAreDropped) {
    Fixture f;
    f.install(true, true);
    f.dictate(kAsk);
    const std::uint64_t generation = f.a->dictation.generation;
    f.a->cancel_dictation();
    EXPECT_FALSE(f.recording());
    EXPECT_FALSE(f.a->dictation.recording);
    // The message carries the generation read before the cancel, and the assistant box stays
    // empty.
    f.a->handle_worker_message(WorkerMessage::Transcribed{std::string("late"), "assistant", generation});
    EXPECT_EQ(f.a->inputs.assistant, "");
}

// The Point & Ask hotkey: a hold from the closed card talks while
// selecting and stops on release; in the card a tap starts a recording that
// keeps running, a hold stops it on release.
TEST(DictationActions, PointAskHotkeyTapAndHold) {
    Fixture f;
    f.install(true, true);
    f.a->handle_activation("point-press");
    // One frame is needed before the phase reads Selecting and the capture is running.
    f.a->update();  // the capture starts at once
    ASSERT_EQ(f.a->model.point_ask.phase, model::PointAskPhase::Selecting);
    ASSERT_TRUE(f.recording());
    EXPECT_TRUE(f.a->dictation.for_point_ask);
    EXPECT_TRUE(f.a->model.point_ask.listening);
    // 351 ms is just past the hold limit: the rows below treat 350 ms as a tap and 351 ms as a
    // hold.
    f.h.clock->advance(351ms);
    f.a->handle_activation("point-release");
    EXPECT_FALSE(f.recording());
    ASSERT_TRUE(f.frames_until([&] { return !f.a->model.dictating; }));
    EXPECT_EQ(f.a->inputs.point_ask, "hello there");

    struct Row {
        std::chrono::milliseconds held;
        bool still_recording;
    };
    for (const Row& row : {Row{100ms, true}, Row{350ms, true}, Row{351ms, false}}) {
        SCOPED_TRACE(row.held.count());
        // Each row starts with the card open, which is where a tap keeps the recording running.
        f.a->model.point_ask.phase = model::PointAskPhase::Card;
        f.a->handle_activation("point-press");
        ASSERT_TRUE(f.recording());
        f.h.clock->advance(row.held);
        f.a->handle_activation("point-release");
        EXPECT_EQ(f.recording(), row.still_recording);
        // After a tap the recording keeps running, and it is the next press that stops it.
        if (row.still_recording) f.a->handle_activation("point-press");  // the next press stops it
        EXPECT_FALSE(f.recording());
        f.h.clock->advance(1000ms);
        // The release that follows a stopping press finds nothing to stop.
        f.a->handle_activation("point-release");  // after a stopping press: nothing to stop
        EXPECT_FALSE(f.recording());
        // Waits for the words to be handled, so the next row starts with `dictating` clear.
        ASSERT_TRUE(f.frames_until([&] { return !f.a->model.dictating; }));
    }

    // The menu's start clears a hold that was pressed before it.
    f.a->model.point_ask.phase = model::PointAskPhase::Closed;
    // Simulates a press that was held down before the menu's start.
    f.a->point_ask.hold_armed = true;
    f.a->point_ask.pressed_at = f.h.clock->now();
    f.a->apply_action(Action::StartPointAsk{});
    EXPECT_FALSE(f.a->point_ask.hold_armed);
    EXPECT_FALSE(f.a->point_ask.pressed_at);
    // After 150 ms the card is selecting but not recording, because the hold was cleared.
    f.h.clock->advance(150ms);
    f.a->update();
    EXPECT_EQ(f.a->model.point_ask.phase, model::PointAskPhase::Selecting);
    EXPECT_FALSE(f.recording());
    // A start while selecting changes nothing.
    f.a->apply_action(Action::StartPointAsk{});
    // A start while already selecting leaves `start_at` empty.
    EXPECT_FALSE(f.a->point_ask.start_at);
}

}  // namespace
