// Results of Ask, Point & Ask, pictures and dictation: stale ones are
// dropped, the rest land in their turn, attachment list or draft.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"

namespace {

using app::WorkerMessage;
using app_test::Harness;

// Fixture builds an app from the harness and replaces its hand-offs with recorders that append one
// text line each to handed, so tests compare lines instead of starting agents, tasks or
// recordings.
struct Fixture {
    Harness h;
    std::unique_ptr<app::App> a;
    std::vector<std::string> handed;  // what the hand-offs were asked

    Fixture() {
        a = h.make();
        a->hand_offs.send_to_agent = [this](app::App&, std::string prompt, std::string agent,
                                            std::uint64_t turn) {
            // Recorded as "agent <agent> <turn> <prompt>", e.g. "agent a1 1 fix it".
            handed.push_back("agent " + agent + " " + std::to_string(turn) + " " + prompt);
        };
        a->hand_offs.start_pending_task = [this](app::App&, app::TaskStart t) {
            // Absent optional fields of the task start print as "-", so a task with none of them
            // reads "task 1 fix it q=- a=- shot=-".
            handed.push_back("task " + std::to_string(t.turn_id) + " " + t.prompt +
                             " q=" + t.question.value_or("-") + " a=" + t.answer.value_or("-") +
                             " shot=" + t.screenshot.value_or("-"));
        };
        a->hand_offs.start_recording = [this](app::App&, dictation::DictationTarget target) {
            // Only the target's kind is recorded, as its integer value, e.g. "record 0".
            handed.push_back("record " + std::to_string(static_cast<int>(target.kind)));
        };
    }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    // ask_turn appends a turn with question "q<id>" and returns a reference to it; the reference
    // holds only until the turns vector grows again.
    model::AssistantTurn& ask_turn(std::uint64_t id, std::string answer = {}) {
        model::AssistantTurn turn;
        turn.id = id;
        turn.question = "q" + std::to_string(id);
        turn.answer = std::move(answer);
        a->model.assistant.turns.push_back(turn);
        return a->model.assistant.turns.back();
    }
    // counter reads the shared ask generation that worker messages are checked against.
    std::uint64_t counter() const { return a->ask.generation->load(); }
};

// agent builds a model agent; a nullopt live leaves its liveness unknown.
model::Agent agent(std::string id, std::string handle, std::optional<bool> live) {
    model::Agent a;
    a.id = std::move(id);
    a.handle = std::move(handle);
    a.live = live;
    return a;
}

// With the generation at 5, a piece tagged 4 is stale and a piece for turn 9 has no turn, so both
// are dropped. Only "Hi" and the Via name reach turn 1.
TEST(AskResults, EventsOfAnotherCounterOrTurnAreDropped) {
    Fixture f;
    f.ask_turn(1);
    f.a->ask.generation->store(5);
    f.a->handle_worker_message(WorkerMessage::AskEvent{vesmark_ai::TextPiece{"old"}, 4, 1});
    f.a->handle_worker_message(WorkerMessage::AskEvent{vesmark_ai::TextPiece{"lost"}, 5, 9});
    f.a->handle_worker_message(WorkerMessage::AskEvent{vesmark_ai::TextPiece{"Hi"}, 5, 1});
    f.a->handle_worker_message(WorkerMessage::AskEvent{vesmark_ai::Via{"OpenAI"}, 5, 1});
    EXPECT_EQ(f.a->model.assistant.turns[0].answer, "Hi");
    EXPECT_EQ(f.a->model.assistant.turns[0].via, std::optional<std::string>("OpenAI"));

    f.a->model.assistant.asking = true;
    // An AskDone with the stale generation 4 is ignored, so asking stays on.
    f.a->handle_worker_message(WorkerMessage::AskDone{std::nullopt, 4, 1});
    EXPECT_TRUE(f.a->model.assistant.asking);
}

TEST(AskResults, TaskGoesToALiveAgentOrBecomesAPendingTask) {
    struct Case {
        const char* name;
        std::string to;
        std::optional<bool> live;
        std::string want;
        bool can_reply = true;
    };
    // The suggestion reaches the agent only when its to-handle matches an agent that is live
    // (unknown counts as live) and can take replies. Every other case becomes a pending task with
    // no question, answer or screenshot.
    const Case cases[] = {
        {"live agent", "ada", true, "agent a1 1 fix it"},
        {"no live value counts as live", "ada", std::nullopt, "agent a1 1 fix it"},
        {"agent not live", "ada", false, "task 1 fix it q=- a=- shot=-"},
        {"other handle", "bob", true, "task 1 fix it q=- a=- shot=-"},
        {"no to", "", true, "task 1 fix it q=- a=- shot=-"},
        {"agent takes no replies", "ada", true, "task 1 fix it q=- a=- shot=-", false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ask_turn(1);
        f.a->model.agents = {agent("a1", "ada", c.live)};
        f.a->model.agents[0].can_reply = c.can_reply;
        f.a->handle_worker_message(
            WorkerMessage::AskEvent{vesmark_ai::TaskSuggestion{"fix it", "claude", "/p", c.to}, 0, 1});
        EXPECT_EQ(f.handed, std::vector<std::string>{c.want}) << c.name;
    }
}

// Rows cover the ways an ask can end. Streamed text and an error join with a blank line, and a run
// with no text and no error becomes a stock failure. Only the no-text ProviderFailed case gets the
// UseVesmark fix and keeps the pending-ask entry. Every row clears asking.
TEST(AskResults, DoneWithFailuresAndEmptyAnswers) {
    using K = model::AskError::Kind;
    struct Case {
        const char* name;
        std::string streamed;
        std::optional<model::AskError> failure;
        std::string answer;
        bool failed;
        std::optional<model::Fix> fix;
        bool pending_kept;
    };
    const Case cases[] = {
        {"failure after text", "Part", model::AskError{K::ProviderFailed, "model gone"}, "Part\n\nmodel gone",
         true, std::nullopt, false},
        {"useVesmark without text", "", model::AskError{K::ProviderFailed, "model gone"}, "model gone", true,
         model::Fix::UseVesmark, true},
        {"no answer", "", std::nullopt, "No answer came back. Try again.", true, std::nullopt, false},
        {"answer", "Done.", std::nullopt, "Done.", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ask_turn(3, c.streamed);
        // The pending-ask entry for turn 3 is seeded so the test can see which cases keep it.
        f.a->ask.pending_asks[3] = {};
        f.a->model.assistant.asking = true;
        f.a->handle_worker_message(WorkerMessage::AskDone{c.failure, 0, 3});
        const auto& turn = f.a->model.assistant.turns[0];
        EXPECT_EQ(turn.answer, c.answer) << c.name;
        EXPECT_EQ(turn.failed, c.failed) << c.name;
        EXPECT_EQ(turn.fix, c.fix) << c.name;
        EXPECT_EQ(f.a->ask.pending_asks.contains(3), c.pending_kept) << c.name;
        EXPECT_FALSE(f.a->model.assistant.asking) << c.name;
    }
}

// A Point & Ask card whose answer suggests a task moves into Ask Pyrvane when it finishes: its
// question and answer become a new turn, id 2 after last_turn_id 1, and the task is handed off
// with both and the screenshot path.
TEST(PointAskResults, AnswerWithATaskHandsOverToOneNewAskTurn) {
    Fixture f;
    f.ask_turn(1, "older thread");
    f.a->ask.last_turn_id = 1;
    f.a->model.point_ask.phase = model::PointAskPhase::Card;
    f.a->model.point_ask.screenshot = model::Capture{model::Capture::State::Ready, "/shots/a.png", {}};
    f.a->model.point_ask.turns.push_back(model::AskTurn{});
    f.a->model.point_ask.turns[0].question = "What is this?";
    f.a->model.point_ask.asking = true;
    const std::uint64_t before = f.counter();

    f.a->handle_worker_message(WorkerMessage::PointAskEvent{vesmark_ai::TextPiece{"A dialog."}, 0, 0});
    f.a->handle_worker_message(
        WorkerMessage::PointAskEvent{vesmark_ai::TaskSuggestion{"close it", "", "", ""}, 0, 0});
    f.a->handle_worker_message(WorkerMessage::PointAskDone{std::nullopt, 0, 0});

    // Only the new turn is left in the assistant's turns, so the "older thread" turn is no longer
    // in that list.
    ASSERT_EQ(f.a->model.assistant.turns.size(), 1u);
    const auto& turn = f.a->model.assistant.turns[0];
    EXPECT_EQ(turn.id, 2u);
    EXPECT_EQ(turn.question, "What is this?");
    EXPECT_EQ(turn.answer, "A dialog.");
    // The generation rises by exactly one, so results still due for the replaced thread are
    // dropped.
    EXPECT_EQ(f.counter(), before + 1);
    EXPECT_EQ(f.handed,
              std::vector<std::string>{"task 2 close it q=What is this? a=A dialog. shot=/shots/a.png"});
    // After the hand-off the card is closed and emptied, the pending task is cleared, and the
    // assistant panel is shown.
    EXPECT_EQ(f.a->model.point_ask.phase, model::PointAskPhase::Closed);
    EXPECT_TRUE(f.a->model.point_ask.turns.empty());
    EXPECT_FALSE(f.a->point_ask_task);
    EXPECT_EQ(f.a->model.panel, std::optional<model::View>(model::View::Assistant));
}

TEST(PointAskResults, StaleOrOutsideTurnsAndFailures) {
    Fixture f;
    // The Point & Ask counter is 2 and there is one turn: generation 1 is stale and turn index 4
    // is past the last turn, so both pieces and the done are ignored.
    f.a->point_ask.cancel->store(2);
    f.a->model.point_ask.turns.push_back(model::AskTurn{});
    f.a->model.point_ask.asking = true;
    f.a->handle_worker_message(WorkerMessage::PointAskEvent{vesmark_ai::TextPiece{"old"}, 1, 0});
    f.a->handle_worker_message(WorkerMessage::PointAskEvent{vesmark_ai::TextPiece{"far"}, 2, 4});
    f.a->handle_worker_message(WorkerMessage::PointAskDone{std::nullopt, 1, 0});
    EXPECT_EQ(f.a->model.point_ask.turns[0].answer, "");
    EXPECT_TRUE(f.a->model.point_ask.asking);

    // A pending task is set, but the ask fails, so the task is dropped without a hand-off.
    f.a->point_ask_task = app::PointAskTask{"p", "", ""};
    f.a->handle_worker_message(WorkerMessage::PointAskEvent{vesmark_ai::TextPiece{"Some"}, 2, 0});
    f.a->handle_worker_message(
        WorkerMessage::PointAskDone{model::AskError{model::AskError::Kind::Failed, "Broken stream."}, 2, 0});
    // The streamed "Some" is kept and the error follows it after a blank line.
    EXPECT_EQ(f.a->model.point_ask.turns[0].answer, "Some\n\nBroken stream.");
    EXPECT_TRUE(f.a->model.point_ask.turns[0].failed);
    EXPECT_FALSE(f.a->point_ask_task);
    EXPECT_FALSE(f.a->model.point_ask.asking);
    EXPECT_TRUE(f.handed.empty());
}

TEST(ImageResults, AtMostSixAttachments) {
    struct Case {
        const char* name;
        std::size_t attached;
        std::size_t added;
        std::size_t want;
        bool notice;
    };
    // Six is the cap: only as many new pictures as fit are added, in order. The notice appears
    // only when some were left out; e.g. 4 attached + 4 added has room for 2, so the count is 6
    // and the notice shows.
    const Case cases[] = {
        {"4 + 4 keeps 2", 4, 4, 6, true},
        {"6 + 1 adds none", 6, 1, 6, true},
        {"4 + 2 adds both", 4, 2, 6, false},
        {"0 + 3", 0, 3, 3, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto& model = f.a->model.assistant;
        for (std::size_t i = 0; i < c.attached; ++i) model.attachments.push_back("old" + std::to_string(i));
        // An older problem is set first, so the rows with no overflow show that a load clears it.
        model.attach_problem = "earlier";
        std::vector<images::AttachmentImage> images;
        for (std::size_t i = 0; i < c.added; ++i) images.push_back({"/new" + std::to_string(i) + ".png"});
        std::uint64_t focus = f.a->model.compose_focus;
        f.a->handle_worker_message(WorkerMessage::ImagesLoaded{images});
        EXPECT_EQ(model.attachments.size(), c.want) << c.name;
        // When anything new was added, the first new picture sits right after the old ones.
        if (c.added && c.want > c.attached) {
            EXPECT_EQ(model.attachments[c.attached], "/new0.png") << c.name;
        }
        EXPECT_EQ(model.attach_problem,
                  c.notice ? std::optional<std::string>("Up to 6 images on one message.") : std::nullopt)
            << c.name;
        // Each load moves compose focus on by one, whether or not pictures were left out.
        EXPECT_EQ(f.a->model.compose_focus, focus + 1) << c.name;
    }
}

TEST(ImageResults, CancelledPickerIsSilentOtherErrorsShow) {
    Fixture f;
    f.a->windows.panel.picker_open = true;
    // A cancelled picker closes the picker without any problem text; other errors show their text
    // as it is.
    f.a->handle_worker_message(WorkerMessage::ImagesLoaded{pv::Error("picker cancelled")});
    EXPECT_FALSE(f.a->windows.panel.picker_open);
    EXPECT_FALSE(f.a->model.assistant.attach_problem);
    f.a->handle_worker_message(WorkerMessage::ImagesLoaded{pv::Error("Only PNG images can be added.")});
    EXPECT_EQ(f.a->model.assistant.attach_problem,
              std::optional<std::string>("Only PNG images can be added."));

    // A cancelled folder pick shows no toast; a picked folder fills the new session's folder
    // field.
    f.a->handle_worker_message(WorkerMessage::FolderPicked{pv::Error("cancelled")});
    EXPECT_EQ(f.toast(), "<none>");
    f.a->handle_worker_message(WorkerMessage::FolderPicked{std::filesystem::path("/home/me/proj")});
    EXPECT_EQ(f.a->inputs.new_session.folder, std::optional<std::string>("/home/me/proj"));
}

TEST(DictationResults, TranscriptsLandSpacedInTheirDraft) {
    struct Case {
        const char* name;
        std::string target;
        std::string before;
        std::string transcript;
        std::string want;
    };
    // The target string picks the draft: "assistant", "point", or "reply:<agent id>". The
    // transcript is trimmed, and a space is added between the draft and the transcript. In the ask
    // draft, no space is added after a blank or line break; in a reply draft a space is added even
    // after one, giving "ok  go".
    const Case cases[] = {
        {"ask after a letter", "assistant", "Hello", " world ", "Hello world"},
        {"ask after a blank", "assistant", "Hello ", "world", "Hello world"},
        {"ask after a line break", "assistant", "Hello\n", "world", "Hello\nworld"},
        {"point", "point", "Why", "this", "Why this"},
        {"reply with text", "reply:a1", "ok ", "go", "ok  go"},
        {"reply empty", "reply:a1", "", "go", "go"},
        {"unknown target", "elsewhere", "", "go", ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.a->dictation.generation = 7;
        f.a->model.dictating = true;
        // An unknown target is checked against the a1 reply draft, which must stay empty.
        std::string* draft = c.target == "assistant" ? &f.a->inputs.assistant
                             : c.target == "point"   ? &f.a->inputs.point_ask
                                                     : &f.a->inputs.drafts.drafts["a1"].text;
        *draft = c.before;
        // Generation 7 matches the one set above, so every row's transcript is accepted and
        // dictation ends.
        f.a->handle_worker_message(WorkerMessage::Transcribed{c.transcript, c.target, 7});
        EXPECT_EQ(*draft, c.want) << c.name;
        EXPECT_FALSE(f.a->model.dictating) << c.name;
    }
}

TEST(DictationResults, BlankErrorAndStale) {
    Fixture f;
    f.a->dictation.generation = 3;
    f.a->model.dictating = true;
    // A transcript from generation 2 is stale while 3 is current: nothing is written and dictation
    // keeps running.
    f.a->handle_worker_message(WorkerMessage::Transcribed{std::string("late"), "assistant", 2});
    EXPECT_TRUE(f.a->model.dictating);
    EXPECT_EQ(f.a->inputs.assistant, "");
    // A transcript of only whitespace ends dictation with a hint toast instead of changing the
    // draft.
    f.a->handle_worker_message(WorkerMessage::Transcribed{std::string(" \n "), "assistant", 3});
    EXPECT_EQ(f.toast(), "Didn't catch that. Try again a little closer to the microphone.");
    EXPECT_FALSE(f.a->model.dictating);
    // Errors are shown with a "Dictation: " prefix.
    f.a->handle_worker_message(WorkerMessage::Transcribed{pv::Error("no microphone"), "assistant", 3});
    EXPECT_EQ(f.toast(), "Dictation: no microphone");
}

TEST(DictationResults, SetUpProgressOnceAPercentThenListening) {
    Fixture f;
    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupRunning{10}});
    // Progress with no set-up run is ignored.
    EXPECT_EQ(f.toast(), "<none>");  // no set-up runs
    f.a->speech_setup = app::SpeechSetupRun{dictation::DictationTarget{}, std::nullopt};
    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupRunning{10}});
    ASSERT_TRUE(f.a->model.toast);
    std::uint64_t id = f.a->model.toast->id;
    EXPECT_EQ(f.toast(), "Setting up dictation (148 MB, once)\u2026 10%");
    // The same percentage twice keeps the same toast id, and a new percentage replaces the toast,
    // so the id rises by one.
    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupRunning{10}});
    EXPECT_EQ(f.a->model.toast->id, id);
    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupRunning{11}});
    EXPECT_EQ(f.a->model.toast->id, id + 1);

    // A run made with a target starts recording for it when set-up succeeds, and the run is
    // cleared, so a second finish hands off nothing.
    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupFinished{pv::ok()}});
    EXPECT_EQ(f.toast(), "Dictation is set up. Listening\u2026");
    EXPECT_EQ(f.handed, std::vector<std::string>{"record 0"});
    EXPECT_FALSE(f.a->speech_setup);

    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupFinished{pv::ok()}});
    EXPECT_EQ(f.handed.size(), 1u);  // already ended

    // A default run only tells the user to press the microphone; a failed set-up puts its error
    // text into the toast.
    f.a->speech_setup = app::SpeechSetupRun{};
    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupFinished{pv::ok()}});
    EXPECT_EQ(f.toast(), "Dictation is set up. Press the microphone to dictate.");
    f.a->speech_setup = app::SpeechSetupRun{};
    f.a->handle_worker_message(WorkerMessage::SpeechSetup{app::SpeechSetupFinished{pv::Error("disk full")}});
    EXPECT_EQ(f.toast(), "Couldn't set up dictation: disk full. Try again.");
}

}  // namespace
