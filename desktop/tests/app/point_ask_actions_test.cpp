// Point & Ask's actions as the card drives them: asking the maker's AI
// (first question, follow-ups, without an account, while busy), the own-key
// fallback, copying, choosing and sending to an agent, and the captured
// region written into the screenshots folder or turned into the card's
// problem.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/shots/crop.h"
#include "app_support.h"
#include "common/json/writer.h"
#include "fake_backends.h"
#include "ui/assets/picture_codec.h"

namespace {

using namespace std::chrono_literals;
using app::Action;
using model::Capture;
using model::PointAskPhase;

// Each fake agent is live and can reply, with its handle equal to its id; the fixture makes "a" in
// /work/a and "b" in /work/b, and the send test expects the picture saved into the chosen agent's
// cwd.
model::Agent agent(std::string id, std::string cwd) {
    model::Agent a;
    a.id = std::move(id);
    a.handle = a.id;
    a.live = true;
    a.can_reply = true;
    a.cwd = std::move(cwd);
    return a;
}

// An RGBA picture of w x h as PNG bytes.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
    // Every byte is 200, so the buffer holds w*h*4 bytes; cropping to the full rectangle {0, 0, w,
    // h} keeps every pixel. The send test rebuilds png_of(8, 8) to know the byte count the fake's
    // save call must report.
    os::CapturedPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
    return *shots::crop_to_png(p, {0, 0, w, h});
}

// failed defaults to false, so turn("q", "a") is a finished, successful turn; the copy and
// fallback tests pass true to make a failed one.
model::AskTurn turn(std::string question, std::string answer, bool failed = false) {
    model::AskTurn t;
    t.question = std::move(question);
    t.answer = std::move(answer);
    t.failed = failed;
    return t;
}

// Each test builds a fresh Fixture, so state set in one row of a table never reaches the next. The
// fake backends record asks, events and calls under fake->mu, and the accessors below copy them
// out.
struct Fixture {
    app_test::Harness h;
    std::shared_ptr<app_test::FakeBackends> fake = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    Fixture() {
        // The harness is given the fake before make(), so the app it builds asks, saves and
        // reports through the fake.
        h.backends = fake;
        a = h.make();
        a->model.prefs.computer_use = false;
        a->handle_engine_event(app_test::hello());
        a->model.agents = {agent("a", "/work/a"), agent("b", "/work/b")};
        // The hello handshake may already have written engine lines; clearing them lets the send
        // test require exactly one line, its own.
        h.engine->lines.clear();
        a->update();  // the start-up's own results (no saved sign-in) first
        // The session is set only after that first update. Its token reaches each ask call as
        // access_token, which the first test checks against "token-1".
        a->account_session = os::AccountSession{"token-1", std::chrono::steady_clock::now() + 1h, "me@x.org"};
        // A card over a selected region of Code's main.rs.
        a->model.point_ask.phase = PointAskPhase::Card;
        // A Ready screenshot means the card is not capturing; the busy test switches it to
        // Capturing to block asks.
        a->model.point_ask.screenshot = Capture{Capture::State::Ready, "/shots/point.png", {}};
        model::AppContext code;
        code.name = "Code";
        code.window = "main.rs";
        a->model.point_ask.context = code;
        // This 8x8 PNG is the selected region: an ask sends it as request.image, and a send to an
        // agent saves it into the agent's folder.
        a->point_ask_picture = png_of(8, 8);
    }
    // Worker results reach the model only through update(), so this runs frames until done() holds
    // or 20 seconds pass. It returns false on timeout, and ASSERT_TRUE then fails instead of
    // hanging.
    bool frames_until(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::vector<worker::AskCall> asks() {
        // Copies are taken under the fake's mutex, so the test reads a snapshot rather than a
        // vector that a worker thread may still be appending to.
        std::lock_guard lock(fake->mu);
        return fake->asks;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(fake->mu);
        return fake->events;
    }
    std::vector<std::filesystem::path> shots() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // The error_code overload turns a missing screenshots folder into an empty list, which is
        // what the rows that store no file expect.
        for (const auto& e : std::filesystem::directory_iterator(h.local() / "screenshots", ec))
            files.push_back(e.path());
        return files;
    }
};

TEST(PointAskActions, FirstQuestionIsWhatIsThisThenFollowUps) {
    Fixture f;
    f.fake->stream = {vesmark_ai::TextPiece{"A build error."}};
    // The input box starts empty, so the first ask uses the default question "What is this?".
    f.a->apply_action(Action::AskPointAsk{});
    ASSERT_EQ(f.a->model.point_ask.turns.size(), 1u);
    EXPECT_EQ(f.a->model.point_ask.turns[0].question, "What is this?");
    // The turn is added at once with its question. asking stays true until a later frame delivers
    // the streamed answer.
    EXPECT_TRUE(f.a->model.point_ask.asking);
    ASSERT_TRUE(f.frames_until([&] { return !f.a->model.point_ask.asking; }));
    EXPECT_EQ(f.a->model.point_ask.turns[0].answer, "A build error.");
    ASSERT_EQ(f.asks().size(), 1u);
    const worker::AskCall first = f.asks()[0];
    EXPECT_EQ(first.request.question, "What is this?");
    // The context line is built from the AppContext's name and window, with the window name in
    // quotes.
    EXPECT_EQ(first.request.context, "App: Code, window \"main.rs\"");
    EXPECT_EQ(first.request.mode, "point_task");
    EXPECT_TRUE(first.request.image);  // the region as a small JPEG
    EXPECT_TRUE(first.request.history.empty());
    EXPECT_EQ(first.access_token, "token-1");

    // With turns, an empty box asks nothing.
    f.a->inputs.point_ask = "  \n";
    f.a->apply_action(Action::AskPointAsk{});
    EXPECT_EQ(f.a->model.point_ask.turns.size(), 1u);

    // The question is trimmed before it is sent, and the box is cleared as soon as the ask starts.
    f.a->inputs.point_ask = "  How do I fix it? ";
    f.a->apply_action(Action::AskPointAsk{});
    EXPECT_EQ(f.a->inputs.point_ask, "");
    ASSERT_EQ(f.a->model.point_ask.turns.size(), 2u);
    ASSERT_TRUE(f.frames_until([&] { return !f.a->model.point_ask.asking; }));
    const worker::AskCall second = f.asks().at(1);
    EXPECT_EQ(second.request.question, "How do I fix it?");
    // A follow-up carries the earlier turns as history; the first ask had none.
    ASSERT_EQ(second.request.history.size(), 1u);
    EXPECT_EQ(second.request.history[0].answer, "A build error.");
    // Each ask reports an event whose follow_up flag is false for the first question and true
    // after that.
    EXPECT_EQ(f.events(), (std::vector<std::string>{"point_ask_asked {\"follow_up\":false}",
                                                    "point_ask_asked {\"follow_up\":true}"}));
}

TEST(PointAskActions, NothingIsAskedWhileBusyOrWithoutAnAccount) {
    // Each entry makes the card busy in a different way: capturing, sending or already asking. Any
    // one of them must keep the ask from adding a turn.
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> busy = {
        {"capturing", [](Fixture& f) { f.a->model.point_ask.screenshot.state = Capture::State::Capturing; }},
        {"sending", [](Fixture& f) { f.a->model.point_ask.sending = true; }},
        {"asking", [](Fixture& f) { f.a->model.point_ask.asking = true; }},
    };
    for (const auto& [name, make_busy] : busy) {
        SCOPED_TRACE(name);
        Fixture f;
        make_busy(f);
        f.a->apply_action(Action::AskPointAsk{});
        EXPECT_TRUE(f.a->model.point_ask.turns.empty());
    }
    // Signed out with an agent chosen: the screenshot goes to the agent.
    Fixture to_agent;
    to_agent.a->account_session.reset();
    to_agent.a->model.point_ask.recipient = "a";
    to_agent.a->apply_action(Action::AskPointAsk{});
    EXPECT_TRUE(to_agent.a->model.point_ask.sending);
    EXPECT_TRUE(to_agent.a->model.point_ask.turns.empty());
    // Without one: the card closes and the account view opens.
    Fixture signed_out;
    signed_out.a->account_session.reset();
    signed_out.a->apply_action(Action::AskPointAsk{});
    EXPECT_EQ(signed_out.a->model.point_ask.phase, PointAskPhase::Closed);
    EXPECT_EQ(signed_out.a->model.panel, model::View::Vesmark);
    EXPECT_TRUE(signed_out.asks().empty());
}

TEST(PointAskActions, OwnKeyFallbackOnlyForUseVesmark) {
    struct Row {
        const char* name;
        std::optional<model::Fix> fix;
        bool stored;
        bool retried;
    };
    // A retry happens only when the failed turn's fix is UseVesmark and a request for that turn
    // was stored. A different fix, no fix or no stored request leaves the failed turn as it was.
    const Row rows[] = {
        {"use vesmark", model::Fix::UseVesmark, true, true},
        {"edit key", model::Fix::EditKey, true, false},
        {"no fix", std::nullopt, true, false},
        {"no stored request", model::Fix::UseVesmark, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        model::AskTurn failed = turn("What is this?", "Your key was refused.", true);
        failed.fix = row.fix;
        failed.note = "from the failure";
        f.a->model.point_ask.turns = {failed};
        vesmark_ai::AskRequest stored;
        stored.question = "What is this?";
        stored.use_own_key = true;
        // point_ask_pending is keyed by turn index; the action below names index 0.
        if (row.stored) f.a->point_ask_pending[0] = stored;
        f.fake->stream = {vesmark_ai::TextPiece{"Answered."}};
        f.a->apply_action(Action::PointAskOwnKeyFallback{0});
        // Without a retry, the failed answer stays and no event is reported.
        if (!row.retried) {
            EXPECT_EQ(f.a->model.point_ask.turns[0].answer, "Your key was refused.");
            EXPECT_TRUE(f.events().empty());
            continue;
        }
        // A retry clears the failure's note before the new answer streams in.
        EXPECT_FALSE(f.a->model.point_ask.turns[0].note);
        ASSERT_TRUE(f.frames_until([&] { return !f.a->model.point_ask.asking; }));
        // The retried answer replaces the failed turn in place instead of adding a second turn.
        EXPECT_EQ(f.a->model.point_ask.turns.size(), 1u);
        EXPECT_EQ(f.a->model.point_ask.turns[0].answer, "Answered.");
        EXPECT_FALSE(f.a->model.point_ask.turns[0].failed);
        ASSERT_EQ(f.asks().size(), 1u);
        // The stored request had use_own_key set; the retry sends it with that flag cleared,
        // through the maker's AI.
        EXPECT_FALSE(f.asks()[0].request.use_own_key);
        EXPECT_EQ(f.events(), std::vector<std::string>{"own_key_fallback {}"});
    }
}

TEST(PointAskActions, CopyTakesTheNewestWholeAnswer) {
    Fixture f;
    f.a->apply_action(Action::CopyPointAskAnswer{});
    // With no turns there is nothing to copy, so clipboard_text stays unset.
    EXPECT_FALSE(f.a->clipboard_text);
    // Copy walks back from the newest turn and skips empty and failed answers. Here "q3" is empty
    // and "q2" failed, so "first" is taken.
    f.a->model.point_ask.turns = {turn("q1", "first"), turn("q2", "broken", true), turn("q3", "")};
    f.a->apply_action(Action::CopyPointAskAnswer{});
    EXPECT_EQ(f.a->clipboard_text, "first");
}

TEST(PointAskActions, ExitedAgentMessageClearedOnlyByAnExistingChoice) {
    Fixture f;
    f.a->model.point_ask.recipient = "gone";
    // "gone" is not among the agents "a" and "b". The send sets a problem message and never
    // starts.
    f.a->apply_action(Action::SendPointAskToAgent{});
    EXPECT_EQ(f.a->model.point_ask.problem, "That agent has exited. Choose another.");
    EXPECT_FALSE(f.a->model.point_ask.sending);
    // Choosing another unknown id still records it as the recipient, but the exited-agent message
    // stays.
    f.a->apply_action(Action::ChoosePointAskAgent{"also-gone"});
    EXPECT_EQ(f.a->model.point_ask.problem, "That agent has exited. Choose another.");
    EXPECT_EQ(f.a->model.point_ask.recipient, "also-gone");
    // Choosing an agent that exists clears the exited-agent message.
    f.a->apply_action(Action::ChoosePointAskAgent{"b"});
    EXPECT_FALSE(f.a->model.point_ask.problem);
    f.a->model.point_ask.problem = "Couldn't take the screenshot: no display";
    // A choice clears only that message; a screenshot problem survives it.
    f.a->apply_action(Action::ChoosePointAskAgent{"a"});
    EXPECT_EQ(f.a->model.point_ask.problem, "Couldn't take the screenshot: no display");
}

TEST(PointAskActions, SendToAnAgentTheWordsThePictureAndTheContext) {
    struct Row {
        const char* name;
        std::string box;
        std::vector<model::AskTurn> turns;
        bool picture;
        std::optional<std::string> words;  // none: nothing is sent
    };
    // The words sent come from the trimmed box first, then the newest question, then a fixed
    // sentence when a picture exists. With neither words nor picture, nothing is sent.
    const std::vector<Row> rows = {
        {"picture only", "", {}, true, "Take a look at what I've selected on my screen."},
        {"typed words", " Fix this ", {}, true, "Fix this"},
        {"the newest question", "", {turn("Why red?", "A lint.")}, true, "Why red?"},
        {"nothing at all", "", {}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.a->model.point_ask.recipient = "a";
        f.a->inputs.point_ask = row.box;
        f.a->model.point_ask.turns = row.turns;
        if (!row.picture) f.a->point_ask_picture.reset();
        // The fake's save returns this path, and the engine line must point the agent at it.
        f.fake->save_result = std::filesystem::path("/work/a/.pyrvane/shot.png");
        f.a->apply_action(Action::SendPointAskToAgent{});
        if (!row.words) {
            EXPECT_FALSE(f.a->model.point_ask.sending);
            continue;
        }
        EXPECT_TRUE(f.a->model.point_ask.sending);
        // While the first send is still in flight, a second one is ignored; the single engine line
        // checked below proves it.
        f.a->apply_action(Action::SendPointAskToAgent{});  // one send at a time
        ASSERT_TRUE(f.frames_until([&] { return f.a->model.point_ask.phase == PointAskPhase::Closed; }));
        ASSERT_EQ(f.h.engine->lines.size(), 1u);
        const std::string& line = f.h.engine->lines[0];
        EXPECT_NE(line.find("\"agentId\":\"a\""), std::string::npos) << line;
        // The words are JSON-encoded and their quotes removed, so the check matches them as they
        // appear inside the line's JSON. For example, "Fix this" becomes "\"Fix this\"", and
        // substr(1, 8) gives Fix this.
        EXPECT_NE(line.find(pv::json::compact(pv::json::to_sorted(pv::json::Value::string(*row.words)))
                                .substr(1, row.words->size())),
                  std::string::npos)
            << line;
        // Inside the JSON line, the quotes around the window name appear escaped.
        EXPECT_NE(line.find("App: Code, window \\\"main.rs\\\""), std::string::npos) << line;
        EXPECT_NE(line.find("/work/a/.pyrvane/shot.png"), std::string::npos) << line;
        if (!row.turns.empty()) {
            // When the card has turns, the newest answer goes to the agent along with the
            // question.
            EXPECT_NE(line.find("A lint."), std::string::npos) << line;
        }
        std::lock_guard lock(f.fake->mu);
        // The fake records a save as "save <byte count> <folder>"; the count must match the 8x8
        // PNG, and the folder must be agent a's cwd.
        const std::string saved = "save " + std::to_string(png_of(8, 8).size()) + " /work/a";
        EXPECT_NE(std::find(f.fake->calls.begin(), f.fake->calls.end(), saved), f.fake->calls.end())
            << "saved into the agent's folder";
    }
}

TEST(PointAskActions, RegionResultsBecomeAFileOrTheCardsProblem) {
    struct Row {
        const char* name;
        pv::Result<std::vector<std::uint8_t>> png;
        Capture::State state;
        std::optional<std::string> problem;
    };
    // A denial and a cancel both lead to PermissionNeeded with no problem text. Any other error
    // becomes Failed, with "Couldn't take the screenshot: " followed by the error message as the
    // problem.
    const std::vector<Row> rows = {
        {"picture", png_of(4, 4), Capture::State::Ready, std::nullopt},
        {"denied", pv::Error("screen capture denied"), Capture::State::PermissionNeeded, std::nullopt},
        {"cancelled", pv::Error("cancelled by the user"), Capture::State::PermissionNeeded, std::nullopt},
        {"nothing selected", pv::Error("nothing selected"), Capture::State::Failed,
         "Couldn't take the screenshot: nothing selected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // The picture is cleared first, so the Ready row shows that the new PNG replaced it.
        f.a->point_ask_picture.reset();
        f.a->model.point_ask.screenshot = Capture{Capture::State::Capturing, {}, {}};
        // The current generation is passed, so the result belongs to this run of the card.
        f.a->save_region_screenshot(f.a->point_ask.generation, row.png);
        EXPECT_EQ(f.a->model.point_ask.screenshot.state, row.state);
        EXPECT_EQ(f.a->model.point_ask.problem, row.problem);
        if (row.state != Capture::State::Ready) {
            EXPECT_TRUE(f.shots().empty());
            continue;
        }
        ASSERT_EQ(f.shots().size(), 1u);
        const std::filesystem::path file = f.shots()[0];
        EXPECT_EQ(f.a->model.point_ask.screenshot.path, file.string());
        EXPECT_TRUE(file.filename().string().starts_with("point-"));
        // The file name has a fixed length of 46 characters: 6 for "point-", then 36, then 4.
        EXPECT_EQ(file.filename().string().size(), std::string("point-").size() + 36 + 4);
        EXPECT_EQ(f.a->point_ask_picture, *row.png);
    }
}

TEST(PointAskActions, StaleOrClosedCapturesWriteNothing) {
    Fixture f;
    const std::uint64_t old = f.a->point_ask.generation;
    // The reset closes the card and moves it off the old generation.
    f.a->apply_action(Action::ResetPointAsk{});
    // A result tagged with the old generation is dropped.
    f.a->save_region_screenshot(old, png_of(4, 4));
    // A result with the new generation is also dropped, since the card is closed; no file is
    // written and the state stays None.
    f.a->save_region_screenshot(f.a->point_ask.generation, png_of(4, 4));  // closed
    EXPECT_TRUE(f.shots().empty());
    EXPECT_EQ(f.a->model.point_ask.screenshot.state, Capture::State::None);
}

TEST(PointAskActions, ACapturedScreenIsCroppedToTheSelectionAndDeleted) {
    Fixture f;
    std::filesystem::create_directories(f.h.dir.path);
    const std::filesystem::path screen = f.h.dir.path / "screen.png";
    const std::vector<std::uint8_t> bytes = png_of(16, 12);
    std::ofstream(screen, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // No rectangle chosen: "nothing selected", and the file is gone.
    f.a->on_region_captured(f.a->point_ask.generation, screen);
    EXPECT_EQ(f.a->model.point_ask.screenshot.state, Capture::State::Failed);
    EXPECT_EQ(f.a->model.point_ask.screenshot.message, "nothing selected");
    EXPECT_FALSE(std::filesystem::exists(screen));

    std::ofstream(screen, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    f.a->point_ask.selected = true;
    // The selection from (2, 3) to (8, 7) crops the 16x12 screen to 8-2 = 6 by 7-3 = 4 pixels, as
    // the decoded picture shows.
    f.a->point_ask.selection = app::windows::Rect{2, 3, 8, 7};
    f.a->model.point_ask.problem.reset();
    f.a->on_region_captured(f.a->point_ask.generation, screen);
    // A successful crop deletes the full-screen file as well, so no copy of the whole screen is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(screen));
    ASSERT_EQ(f.a->model.point_ask.screenshot.state, Capture::State::Ready);
    auto picture = assets::decode_picture(*f.a->point_ask_picture);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture->width, 6);
    EXPECT_EQ(picture->height, 4);

    // A capture error stays an error.
    f.a->on_region_captured(f.a->point_ask.generation, pv::Error("no display"));
    EXPECT_EQ(f.a->model.point_ask.problem, "Couldn't take the screenshot: no display");
}

TEST(PointAskActions, CaptureStartTakesTheAppInFrontAndReselectKeepsTheRun) {
    Fixture f;
    f.a->reset_point_ask();
    model::AppContext term;
    term.name = "Terminal";
    // The services' foreground app is what a capture start records as the card's context.
    f.h.services->foreground = term;
    // The "point-press" activation takes effect on the next update, which moves the card into
    // Selecting.
    f.a->handle_activation("point-press");
    f.a->update();
    ASSERT_EQ(f.a->model.point_ask.phase, PointAskPhase::Selecting);
    ASSERT_TRUE(f.a->model.point_ask.context);
    EXPECT_EQ(f.a->model.point_ask.context->name, "Terminal");

    f.a->model.point_ask.phase = PointAskPhase::Card;
    const std::uint64_t generation = f.a->point_ask.generation;
    // Reselecting returns to Selecting without starting a new generation, so results from this run
    // are still accepted.
    f.a->apply_action(Action::ReselectArea{});
    EXPECT_EQ(f.a->model.point_ask.phase, PointAskPhase::Selecting);
    EXPECT_EQ(f.a->point_ask.generation, generation);

    // A reset drops a Point & Ask offer but not the panel's.
    f.a->model.dictation_offer = model::DictationOffer{"offer", true, {}};
    f.a->reset_point_ask();
    EXPECT_FALSE(f.a->model.dictation_offer);
    f.a->model.dictation_offer = model::DictationOffer{"offer", false, {}};
    f.a->reset_point_ask();
    EXPECT_TRUE(f.a->model.dictation_offer);
}

}  // namespace
