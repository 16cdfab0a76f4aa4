// The Show me worker's state machine, turn by turn in the test's thread, with
// a clock the test sets, an app-access switch and a driver in this process:
// rounds, steps and their limits, answers, the window watch, the refusals
// while app access is paused, expiry, outdated generations and messages that
// do not fit the guide.
#include "show/guide_worker.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "show/show_fakes.h"
#include "support/serve_fakes.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using show::ShowMsg;
using show_test::FakeDriver;

// Parses the expected JSON and returns its sorted form, which is what the events are compared
// against. On a parse failure it records a failure that shows the text and returns a null value,
// so the comparison that follows fails as well.
json parse(const std::string& text) {
    auto v = pv::json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? pv::json::to_sorted(*v) : json();
}

// Drives a GuideWorker from the test's thread. Events written by the worker are collected, and
// each send or turn hands back only the events produced since the last take.
class Worker {
public:
    // Every dependency lambda captures this, so a test that changes held, clock, driver or errors
    // changes what the worker sees on its next turn. Capture ids count up from ids_ as "cap-1",
    // "cap-2" and so on, one per new capture.
    Worker() {
        show::WorkerDeps d;
        d.write = [this](const runtime::EngineEvent& e) { events_.push_back(e); };
        d.clock = &clock;
        d.access_held = [this] { return held; };
        d.driver = driver.access();
        d.stderr_line = [this](std::string_view l) { errors.emplace_back(l); };
        d.new_capture_id = [this] { return "cap-" + std::to_string(++ids_); };
        // The worker is emplaced last, after the deps are complete, and it shares the channel's
        // state with the handle that send uses.
        worker_.emplace(std::move(d), channel_.shared);
    }

    // Sends one message as serve does and lets the worker take it.
    std::vector<json> send(ShowMsg m) {
        channel_.handle.send(std::move(m));
        return turn();
    }
    // Sends without a turn.
    void queue(ShowMsg m) { channel_.handle.send(std::move(m)); }
    // One turn without waiting: a message if one waits, then the timers and the watch.
    std::vector<json> turn() {
        // Real steady time is passed in, but the expiry checks in these tests move only through
        // the FakeClock. A false return from turn fails the test.
        EXPECT_TRUE(worker_->turn(channel_.inbox, std::chrono::steady_clock::now()));
        return take();
    }
    // Exchanging with an empty vector clears the buffer, so events never carry over into the next
    // call.
    std::vector<json> take() { return std::exchange(events_, {}); }

    const std::optional<show::Guide>& guide() const { return worker_->guide(); }
    bool session_open() const { return worker_->session_open(); }
    // The handle's generation, which the tests read to see whether a message outdated the ones
    // already queued.
    std::uint64_t generation() const { return channel_.handle.generation(); }
    // Empty when no guide runs, so it is safe to call after a guide has ended.
    std::string capture_id() const { return guide() ? guide()->capture_id : ""; }

    // The guide's current capture, as the desktop would answer it.
    ShowMsg captured(bool marked_only, bool app_watches = false, model::Rect display = {0, 0, 1000, 800},
                     std::uint32_t w = 1000, std::uint32_t h = 800) const {
        // Copies run_id, capture_id and step from the live guide so the worker's matching accepts
        // the capture, which means a guide must exist. With the default arguments the 1000x800
        // image covers a 1000x800 display, so image and screen coordinates are the same. Pid 99 is
        // excluded, which leaves out the full-display window of DriverWorker.
        model::Captured c;
        c.run_id = guide()->run_id;
        c.capture_id = guide()->capture_id;
        c.step = guide()->step;
        c.display = display;
        c.image_width = w;
        c.image_height = h;
        c.exclude_pids = {99};
        c.marked_only = marked_only;
        c.app_watches_screen = app_watches;
        return ShowMsg{model::requests::ShowCaptured{c}};
    }
    ShowMsg result(const std::string& answer) const {
        // Round and capture id come from the guide, so the answer matches the round that is being
        // asked about unless a test changes it afterwards.
        model::requests::ShowResult r;
        r.run_id = guide()->run_id;
        r.round = guide()->round;
        r.capture_id = guide()->capture_id;
        r.result = pv::json::parse(answer).value();
        return ShowMsg{std::move(r)};
    }
    ShowMsg next() const { return ShowMsg{model::requests::ShowNext{guide()->run_id, guide()->step}}; }
    ShowMsg again() const { return ShowMsg{model::requests::ShowAgain{guide()->run_id}}; }
    ShowMsg changed() const {
        return ShowMsg{model::requests::ShowChanged{guide()->run_id, guide()->capture_id, guide()->step}};
    }
    static ShowMsg start(const std::string& run) { return ShowMsg{model::requests::ShowStart{run}}; }
    static ShowMsg stop(const std::string& run) { return ShowMsg{model::requests::ShowStop{run}}; }

    // Public so that tests can set time, driver behaviour and the app-access switch between sends.
    testing_support::FakeClock clock;
    FakeDriver driver;
    bool held = false;
    std::vector<std::string> errors;

private:
    show::ShowChannel channel_ = show::make_show_channel();
    std::optional<show::GuideWorker> worker_;
    std::vector<json> events_;
    int ids_ = 0;
};

// "type/phase" of each event, with the reason of "ended".
std::vector<std::string> kinds(const std::vector<json>& events) {
    // Builds "type/phase", plus " reason" for any event that has a reason. For example,
    // {"type":"showState","phase":"ended","reason":"stopped"} becomes "showState/ended stopped",
    // and a notVisible event with reason bad_answer becomes "showState/notVisible bad_answer".
    std::vector<std::string> out;
    for (const json& e : events) {
        std::string k = e["type"].get<std::string>();
        if (e.contains("phase")) k += "/" + e["phase"].get<std::string>();
        if (e.contains("reason")) k += " " + e["reason"].get<std::string>();
        out.push_back(k);
    }
    return out;
}

using Kinds = std::vector<std::string>;

// A 40x20 box at (100,100) in image pixels. Under the default 1:1 capture it is shown as image
// [100,100,40,20].
const std::string kShowBox =
    R"({"instruction":"Click Save","guidance":{"kind":"target","box":[100,100,40,20]}})";

// Follows one full path: start, then a markedOnly capture, an answer, next, a second query, and
// stop.
TEST(ShowWorker, AMarkedOnlyRoundFromStartToStop) {
    Worker w;
    auto started = w.send(Worker::start("run-1"));
    ASSERT_EQ(kinds(started), (Kinds{"showCapture", "showState/looking"}));
    EXPECT_EQ(started[0], parse(R"({"type":"showCapture","runId":"run-1","step":1,"captureId":"cap-1"})"));
    EXPECT_EQ(started[1], parse(R"({"type":"showState","runId":"run-1","phase":"looking","step":1,"round":0,
                                    "captureId":"cap-1"})"));

    // Round 0 while looking becomes round 1 once the query goes out. A markedOnly capture sends no
    // elements.
    auto asked = w.send(w.captured(true));
    ASSERT_EQ(kinds(asked), (Kinds{"showQuery", "showState/asking"}));
    EXPECT_EQ(asked[0], parse(R"({"type":"showQuery","runId":"run-1","step":1,"round":1,"captureId":"cap-1",
                                  "goalId":null,"elements":[],"shown":[]})"));
    EXPECT_TRUE(w.driver.calls.empty());  // markedOnly asks the driver nothing

    w.clock.advance(5ms);
    auto shown = w.send(w.result(kShowBox));
    ASSERT_EQ(kinds(shown), (Kinds{"showState/showing"}));
    // Read after the 5 ms advance, so issuedAt is the answer time, and expiresAt is 120000 ms (two
    // minutes) later.
    const std::uint64_t now = w.clock.unix_millis();
    EXPECT_EQ(shown[0], parse(R"({"type":"showState","runId":"run-1","phase":"showing","step":1,"round":1,
        "captureId":"cap-1","target":{"image":[100.0,100.0,40.0,20.0]},"live":false,"issuedAt":)" +
                              std::to_string(now) + R"(,"expiresAt":)" + std::to_string(now + 120000) + "}"));

    // Next hides the target, moves to step 2 and starts a fresh capture with the next capture id.
    auto next = w.send(w.next());
    ASSERT_EQ(kinds(next), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    EXPECT_EQ(next[0]["step"], 2);
    EXPECT_EQ(next[1]["step"], 2);
    EXPECT_EQ(next[1]["captureId"], "cap-2");

    // The completed step's instruction goes with the next query.
    auto asked2 = w.send(w.captured(true));
    ASSERT_EQ(kinds(asked2), (Kinds{"showQuery", "showState/asking"}));
    EXPECT_EQ(asked2[0]["shown"], json::array({"Click Save"}));
    // Rounds keep counting across steps: the second query is round 2 even though it belongs to
    // step 2.
    EXPECT_EQ(asked2[0]["round"], 2);
    EXPECT_EQ(asked2[0]["step"], 2);

    auto stopped = w.send(Worker::stop("run-1"));
    EXPECT_EQ(kinds(stopped), (Kinds{"showState/ended stopped"}));
    EXPECT_FALSE(w.guide());
}

// From capturing or after an answer, again starts a new capture for the same step. While asking it
// produces nothing.
TEST(ShowWorker, AgainBeginsARoundOfTheSameStepButNotWhileAsking) {
    Worker w;
    w.send(Worker::start("r"));
    EXPECT_EQ(kinds(w.send(w.again())), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    EXPECT_EQ(w.capture_id(), "cap-2");
    w.send(w.captured(true));
    EXPECT_TRUE(w.send(w.again()).empty());  // asking
    EXPECT_EQ(w.guide()->phase, show::GuidePhase::asking);
    w.send(w.result(R"({"guidance":{"kind":"not_visible"}})"));
    EXPECT_EQ(kinds(w.send(w.again())), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    EXPECT_EQ(w.guide()->step, 1u);
}

// Six not_visible rounds with next move step 1 to step 7. A next from 7 still reaches step 8, and
// a next from step 8 ends the guide with reason limit and no hide event.
TEST(ShowWorker, TheStepLimit) {
    Worker w;
    w.send(Worker::start("r"));
    for (std::uint32_t step = 1; step < 7; ++step) {
        w.send(w.captured(true));
        w.send(w.result(R"({"guidance":{"kind":"not_visible"}})"));
        w.send(w.next());
    }
    ASSERT_EQ(w.guide()->step, 7u);
    w.send(w.captured(true));
    w.send(w.result(R"({"guidance":{"kind":"not_visible"}})"));
    auto to8 = w.send(w.next());
    ASSERT_EQ(kinds(to8), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    EXPECT_EQ(to8[0]["step"], 8);
    EXPECT_EQ(to8[1]["step"], 8);
    w.send(w.captured(true));
    w.send(w.result(kShowBox));
    EXPECT_EQ(kinds(w.send(w.next())), (Kinds{"showState/ended limit"}));
    EXPECT_FALSE(w.guide());
}

// Fifteen agains after answers bring the sixteenth capture to round 16. The again after that
// answer emits hide and then ends the guide with reason limit.
TEST(ShowWorker, TheRoundLimit) {
    Worker w;
    w.send(Worker::start("r"));
    for (int i = 0; i < 15; ++i) {
        w.send(w.captured(true));
        w.send(w.result(R"({"guidance":{"kind":"not_visible"}})"));
        ASSERT_EQ(kinds(w.send(w.again())), (Kinds{"showState/hide", "showCapture", "showState/looking"}));
    }
    ASSERT_EQ(kinds(w.send(w.captured(true))), (Kinds{"showQuery", "showState/asking"}));
    EXPECT_EQ(w.guide()->round, 16u);
    w.send(w.result(R"({"guidance":{"kind":"not_visible"}})"));
    auto limited = w.send(w.again());
    EXPECT_EQ(kinds(limited), (Kinds{"showState/hide", "showState/ended limit"}));
    EXPECT_FALSE(w.guide());
}

// The old run's end is written before the new run's first capture, and each event carries its own
// runId.
TEST(ShowWorker, AStartWhileAGuideRunsReplacesIt) {
    Worker w;
    w.send(Worker::start("old"));
    auto events = w.send(Worker::start("new"));
    ASSERT_EQ(kinds(events), (Kinds{"showState/ended replaced", "showCapture", "showState/looking"}));
    EXPECT_EQ(events[0]["runId"], "old");
    EXPECT_EQ(events[1]["runId"], "new");
}

// Every message is checked against the current run, capture, step and round, and any mismatch is
// dropped without an event.
TEST(ShowWorker, StaleOrForeignMessagesAreIgnored) {
    Worker w;
    w.send(Worker::start("r"));
    ShowMsg stale = w.captured(true);  // for cap-1
    // Again issues cap-2, so the capture built for cap-1 no longer matches.
    w.send(w.again());                 // now cap-2
    EXPECT_TRUE(w.send(std::move(stale)).empty());
    EXPECT_EQ(w.guide()->phase, show::GuidePhase::capturing);

    // A stop for another run does not change the handle's generation, so messages already queued
    // for this run stay current.
    const std::uint64_t before = w.generation();
    EXPECT_TRUE(w.send(Worker::stop("someone-else")).empty());
    EXPECT_EQ(w.generation(), before);
    EXPECT_TRUE(w.guide());

    // Another step, another run: ignored.
    ShowMsg other_step = w.captured(true);
    // The step of a capture that otherwise matches is changed to 2 while the guide is on step 1.
    std::get<ShowMsg::Captured>(other_step.v).captured.step = 2;
    EXPECT_TRUE(w.send(std::move(other_step)).empty());
    ShowMsg other_run = w.captured(true);
    std::get<ShowMsg::Captured>(other_run.v).captured.run_id = "x";
    EXPECT_TRUE(w.send(std::move(other_run)).empty());

    // This capture matches and moves the guide to asking, which the answer checks below need.
    w.send(w.captured(true));
    // An answer for another round or capture, a next for another step.
    ShowMsg other_round = w.result(kShowBox);
    // The guide is on round 1, so an answer claiming round 2 is dropped.
    std::get<ShowMsg::Result>(other_round.v).round = 2;
    EXPECT_TRUE(w.send(std::move(other_round)).empty());
    ShowMsg other_capture = w.result(kShowBox);
    std::get<ShowMsg::Result>(other_capture.v).capture_id = "cap-1";
    EXPECT_TRUE(w.send(std::move(other_capture)).empty());
    EXPECT_TRUE(w.send(w.next()).empty());  // asking
    EXPECT_EQ(w.guide()->phase, show::GuidePhase::asking);
}

// Without a guide, no message produces an event, including stop and StopAll. The capture here has
// no capture id at all.
TEST(ShowWorker, NoGuideNoEvent) {
    Worker w;
    model::Captured c;
    c.run_id = "r";
    c.step = 1;
    c.display = {0, 0, 10, 10};
    c.image_width = c.image_height = 10;
    EXPECT_TRUE(w.send(ShowMsg{model::requests::ShowCaptured{c}}).empty());
    EXPECT_TRUE(w.send(ShowMsg{model::requests::ShowNext{"r", 1}}).empty());
    EXPECT_TRUE(w.send(ShowMsg{model::requests::ShowAgain{"r"}}).empty());
    EXPECT_TRUE(w.send(ShowMsg{model::requests::ShowChanged{"r", "", 1}}).empty());
    EXPECT_TRUE(w.send(Worker::stop("r")).empty());
    EXPECT_TRUE(w.send(ShowMsg{ShowMsg::StopAll{}}).empty());
}

// A display 0.5 wide with markedOnly false, and then an image 0 pixels wide with markedOnly true,
// both end the guide with capture_failed.
TEST(ShowWorker, InvalidGeometryEndsTheGuide) {
    Worker w;
    w.send(Worker::start("r"));
    EXPECT_EQ(kinds(w.send(w.captured(false, false, {0, 0, 0.5, 100}))),
              (Kinds{"showState/ended capture_failed"}));
    // The first guide has already ended, so this start opens a new one instead of replacing it.
    w.send(Worker::start("r2"));
    EXPECT_EQ(kinds(w.send(w.captured(true, false, {0, 0, 100, 100}, 0, 100))),
              (Kinds{"showState/ended capture_failed"}));
}

// One answer case: its raw text, the event kinds it should give, and keys the last event must
// have.
struct AnswerRow {
    const char* name;
    std::string answer;
    Kinds kinds;
    json extra;  // keys the last event must have
};

TEST(ShowWorker, Answers) {
    const std::string long_error(400, 'e');
    // The long error is 400 characters and comes back cut to 300. Need_context gives notVisible
    // without a reason. A control number in a markedOnly round has no control to refer to. Image
    // numbers are rounded to one decimal: 12.25 to 12.3, 12.34 to 12.3, 20.04 to 20.0.
    const AnswerRow rows[] = {
        {"ans-1 an error", R"({"error":"no picture"})", {"showState/failed"}, {{"message", "no picture"}}},
        {"ans-2 a long error",
         R"({"error":")" + long_error + "\"}",
         {"showState/failed"},
         {{"message", std::string(300, 'e')}}},
        {"ans-3 not an object", R"([1,2])", {"showState/notVisible bad_answer"}, {{"reason", "bad_answer"}}},
        {"ans-4 keys of the wrong type",
         R"({"error":1,"guidance":[]})",
         {"showState/notVisible bad_answer"},
         {{"reason", "bad_answer"}}},
        {"ans-5 need context",
         R"({"guidance":{"kind":"need_context"}})",
         {"showState/notVisible"},
         json::object()},
        {"ans-6 finished",
         R"({"guidance":{"kind":"finished"}})",
         {"showState/hide", "showState/finished"},
         json::object()},
        {"ans-7 a control that does not exist",
         R"({"guidance":{"kind":"target","control":1}})",
         {"showState/notVisible bad_answer"},
         {{"reason", "bad_answer"}}},
        // Resolved on the screen but too small for the picture: not shown.
        {"ans-8 a box too small to show",
         R"({"guidance":{"kind":"target","box":[10,10,2,2]}})",
         {"showState/notVisible bad_answer"},
         {{"reason", "bad_answer"}}},
        {"ans-9 rounded image numbers",
         R"({"guidance":{"kind":"target","box":[12.25,30,12.34,20.04]}})",
         {"showState/showing"},
         {{"target", {{"image", {12.3, 30.0, 12.3, 20.0}}}}}},
    };
    // Each row gets a fresh Worker so that rounds and goals from one row do not leak into another.
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.name);
        Worker w;
        w.send(Worker::start("r"));
        w.send(w.captured(true));
        auto events = w.send(w.result(row.answer));
        EXPECT_EQ(kinds(events), row.kinds);
        ASSERT_FALSE(events.empty());
        for (auto& [key, value] : row.extra.items()) EXPECT_EQ(events.back()[key], value) << key;
        // Rows with no extra keys must also lack a reason, which tells a plain notVisible apart
        // from a bad_answer one.
        if (row.extra.empty()) {
            EXPECT_FALSE(events.back().contains("reason"));
        }
    }
}

// The goalId from an answer that failed is sent with the next query. A 65-character goalId is
// dropped and the earlier "g-1" stays.
TEST(ShowWorker, TheGoalIdOfAFailedAnswerIsKeptAndALongOneIgnored) {
    Worker w;
    w.send(Worker::start("r"));
    w.send(w.captured(true));
    EXPECT_EQ(kinds(w.send(w.result(R"({"goalId":"g-1","error":"later"})"))), (Kinds{"showState/failed"}));
    w.send(w.again());
    auto asked = w.send(w.captured(true));
    EXPECT_EQ(asked[0]["goalId"], "g-1");
    w.send(w.result(R"({"goalId":")" + std::string(65, 'x') + R"(","guidance":{"kind":"not_visible"}})"));
    w.send(w.again());
    EXPECT_EQ(w.send(w.captured(true))[0]["goalId"], "g-1");
}

// Changed is accepted only when the app watches the screen and the capture is not markedOnly. The
// driver is switched off, so no window watch is involved in any case.
TEST(ShowWorker, ChangedIsTakenOnlyWhenTheAppWatches) {
    for (bool marked : {true, false}) {
        for (bool watches : {true, false}) {
            SCOPED_TRACE(std::string("markedOnly ") + (marked ? "true" : "false") + ", appWatchesScreen " +
                         (watches ? "true" : "false"));
            Worker w;
            w.driver.serving = false;
            w.send(Worker::start("r"));
            w.send(w.captured(marked, watches));
            // When changed is accepted it hides any target and starts a new capture of the same
            // step. When it is not accepted it is ignored, both before and after the answer.
            const bool taken = watches && !marked;
            const Kinds want =
                taken ? Kinds{"showState/hide", "showState/changed", "showCapture", "showState/looking"}
                      : Kinds{};
            EXPECT_EQ(kinds(w.send(w.changed())), want);
            if (taken) continue;
            auto shown = w.send(w.result(kShowBox));
            ASSERT_EQ(kinds(shown), (Kinds{"showState/showing"}));
            EXPECT_EQ(shown[0]["live"], !marked);  // not marked, not watched: the engine watches
            EXPECT_TRUE(w.send(w.changed()).empty());
        }
    }
}

// When the app watches, the target counts as live without any driver call or snapshot, and a later
// changed restarts the round.
TEST(ShowWorker, AppWatchedTargetIsLiveWithoutAWindowWatch) {
    Worker w;
    w.send(Worker::start("r"));
    w.send(w.captured(false, true));
    auto shown = w.send(w.result(kShowBox));
    EXPECT_EQ(shown[0]["live"], true);
    EXPECT_FALSE(w.guide()->snapshot);
    EXPECT_TRUE(w.driver.calls.empty());
    auto changed = w.send(w.changed());
    EXPECT_EQ(kinds(changed),
              (Kinds{"showState/hide", "showState/changed", "showCapture", "showState/looking"}));
}

// [SECTION] with the driver

class DriverWorker : public ::testing::Test {
protected:
    // Window entries hold (pid, id, x, y, w, h, z). Pid 99 covers the whole display and is
    // excluded by every capture, and window 5 has the lowest z. Only windows 1 and 2 have
    // elements, and "Hi" is static text.
    DriverWorker() {
        w.driver.windows = {{"windows", json::array({FakeDriver::window(10, 1, 0, 0, 600, 500, 1),
                                                     FakeDriver::window(11, 2, 500, 0, 400, 400, 3),
                                                     FakeDriver::window(12, 3, 0, 600, 200, 100, 0),
                                                     FakeDriver::window(13, 4, 700, 500, 200, 200, 2),
                                                     FakeDriver::window(14, 5, 100, 100, 100, 100, -1),
                                                     FakeDriver::window(99, 6, 0, 0, 1000, 800, 9)})}};
        w.driver.elements[1] = json::array({FakeDriver::element("AXButton", "Save", 100, 100, 60, 20),
                                            FakeDriver::element("AXStaticText", "Hi", 100, 200, 60, 20)});
        w.driver.elements[2] = json::array({FakeDriver::element("link", "Help", 600, 50, 40, 20)});
    }
    Worker w;
};

// Windows are asked for front first by z: 2 (z 3), 4 (z 2), 1 (z 1), then 3 (z 0). Window 5 (z -1)
// would be fifth, so it is not asked. Controls are numbered in that order: Help from window 2 is
// 1, Save from window 1 is 2. The AXButton role comes out as "button", and "Hi" is not sent.
TEST_F(DriverWorker, TheFourFrontWindowsAreAskedAndTheControlsSent) {
    w.send(Worker::start("r"));
    auto asked = w.send(w.captured(false));
    ASSERT_EQ(kinds(asked), (Kinds{"showQuery", "showState/asking"}));
    // pid 99 is left out; window 5 is the fifth from the front.
    EXPECT_EQ(w.driver.calls,
              (std::vector<std::string>{"list_windows", "get_window_state 2", "get_window_state 4",
                                        "get_window_state 1", "get_window_state 3"}));
    EXPECT_EQ(asked[0]["elements"], parse(R"([[1,"link","Help",[600.0,50.0,40.0,20.0]],
                                              [2,"button","Save",[100.0,100.0,60.0,20.0]]])"));
    EXPECT_EQ(w.driver.connects, 1);
    EXPECT_TRUE(w.session_open());
}

// Control 2 resolves to Save's frame, and the target is watched through a snapshot of the five
// listed windows.
TEST_F(DriverWorker, AControlTargetIsWatchedAndAMoveOfAWindowEndsIt) {
    w.send(Worker::start("r"));
    w.send(w.captured(false));
    w.driver.calls.clear();
    auto shown = w.send(w.result(R"({"instruction":"Save it","guidance":{"kind":"target","control":2}})"));
    ASSERT_EQ(kinds(shown), (Kinds{"showState/showing"}));
    EXPECT_EQ(shown[0]["live"], true);
    EXPECT_EQ(shown[0]["target"]["image"], parse("[100.0,100.0,60.0,20.0]"));
    ASSERT_TRUE(w.guide()->snapshot);
    EXPECT_EQ(w.guide()->snapshot->windows.size(), 5u);
    // Resolving a control lists and queries the windows again before showing, so calls begin with
    // a fresh list_windows.
    EXPECT_EQ(w.driver.calls.front(), "list_windows");  // the controls collected again

    // Unchanged windows: nothing.
    EXPECT_TRUE(w.turn().empty());
    // A window moves.
    w.driver.windows["windows"][3]["bounds"]["x"] = 710;
    // Index 3 is window 4 (pid 13). Moving it 10 pixels on x ends the shown target, drops the
    // snapshot and starts a new capture of the same step, while the instruction stays pending.
    EXPECT_EQ(kinds(w.turn()),
              (Kinds{"showState/hide", "showState/changed", "showCapture", "showState/looking"}));
    EXPECT_FALSE(w.guide()->snapshot);
    EXPECT_EQ(w.guide()->step, 1u);
    EXPECT_EQ(w.guide()->pending_instruction, "Save it");
}

// A listing that fails during the watch is handled the same way as a window change.
TEST_F(DriverWorker, AFailedListingEndsAWatchedTarget) {
    w.send(Worker::start("r"));
    w.send(w.captured(false));
    w.send(w.result(kShowBox));
    ASSERT_TRUE(w.guide()->snapshot);
    w.driver.listing_fails = true;
    EXPECT_EQ(kinds(w.turn()),
              (Kinds{"showState/hide", "showState/changed", "showCapture", "showState/looking"}));
}

// Help's label changes between the query and the answer, so control 1 is still shown but without a
// live watch or snapshot.
TEST_F(DriverWorker, ControlsThatChangedBeforeTheAnswerGiveATargetThatIsNotLive) {
    w.send(Worker::start("r"));
    w.send(w.captured(false));
    w.driver.elements[2] = json::array({FakeDriver::element("link", "Help!", 600, 50, 40, 20)});
    auto shown = w.send(w.result(R"({"guidance":{"kind":"target","control":1}})"));
    EXPECT_EQ(shown[0]["live"], false);
    EXPECT_FALSE(w.guide()->snapshot);
}

// A box needs no control lookup. The first list_windows takes the snapshot and the second is the
// watch run in the same turn.
TEST_F(DriverWorker, ABoxTargetIsWatchedWithoutCollectingAgain) {
    w.send(Worker::start("r"));
    w.send(w.captured(false));
    w.driver.calls.clear();
    auto shown = w.send(w.result(kShowBox));
    EXPECT_EQ(shown[0]["live"], true);
    // The snapshot, then the watch of the same turn: no get_window_state.
    EXPECT_EQ(w.driver.calls, (std::vector<std::string>{"list_windows", "list_windows"}));
    ASSERT_TRUE(w.guide()->snapshot);
}

// If the snapshot cannot be taken the target is still live, and later turns have nothing to watch
// and stay silent.
TEST_F(DriverWorker, AFailedSnapshotLeavesTheTargetLiveWithoutAWatch) {
    w.send(Worker::start("r"));
    w.send(w.captured(false));
    w.driver.listing_fails = true;
    auto shown = w.send(w.result(kShowBox));
    EXPECT_EQ(shown[0]["live"], true);
    EXPECT_FALSE(w.guide()->snapshot);
    EXPECT_TRUE(w.turn().empty());
}

// When the driver is not serving, no connection is tried and no error is written. A connect that
// fails writes one stderr line that ends with the driver's error and leaves no session open.
TEST_F(DriverWorker, NoDriverNoControlsAndAnUnreachableOneIsReported) {
    w.driver.serving = false;
    w.send(Worker::start("r"));
    auto asked = w.send(w.captured(false));
    EXPECT_EQ(asked[0]["elements"], json::array());
    EXPECT_EQ(w.driver.connects, 0);
    EXPECT_TRUE(w.errors.empty());

    w.driver.serving = true;
    w.driver.connect_fails = true;
    w.send(w.result(R"({"guidance":{"kind":"not_visible"}})"));
    w.send(w.again());
    asked = w.send(w.captured(false));
    EXPECT_EQ(asked[0]["elements"], json::array());
    EXPECT_EQ(w.errors, (std::vector<std::string>{
                            "pyrvane-engine: Show me couldn't reach Cua Driver: Cua Driver didn't answer"}));
    EXPECT_FALSE(w.session_open());
}

// Stop sends end_session before the guide's end. A markedOnly capture then drops the next session
// with no driver call.
TEST_F(DriverWorker, EndingAGuideEndsTheSessionAndStopAllDropsOne) {
    w.send(Worker::start("r"));
    w.send(w.captured(false));
    ASSERT_TRUE(w.session_open());
    w.driver.calls.clear();
    EXPECT_EQ(kinds(w.send(Worker::stop("r"))), (Kinds{"showState/ended stopped"}));
    EXPECT_EQ(w.driver.calls, (std::vector<std::string>{"end_session"}));
    EXPECT_FALSE(w.session_open());

    // A markedOnly capture drops the session without a word.
    w.send(Worker::start("r2"));
    w.send(w.captured(false));
    ASSERT_TRUE(w.session_open());
    w.send(w.result(R"({"guidance":{"kind":"not_visible"}})"));
    w.send(w.again());
    w.driver.calls.clear();
    w.send(w.captured(true));
    EXPECT_FALSE(w.session_open());
    EXPECT_TRUE(w.driver.calls.empty());
}

// [SECTION] app access, generations and expiry

TEST(ShowWorker, AStartWhileAppAccessIsPausedIsRefusedAndTheRunningGuideStays) {
    // While access is held, a start is answered with a failed event for the refused run, and the
    // guide that was running keeps going.
    Worker w;
    w.send(Worker::start("first"));
    w.held = true;
    auto refused = w.send(Worker::start("second"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], parse(R"({"type":"showState","runId":"second","step":1,"phase":"failed",
        "message":"App access is paused. Continue before starting a guide."})"));
    ASSERT_TRUE(w.guide());
    EXPECT_EQ(w.guide()->run_id, "first");
}

// The capture is built while access is free, and held is set before it arrives. Taking it then
// ends the guide as stopped.
TEST(ShowWorker, ACaptureThatArrivesAfterAPauseEndsTheGuideStopped) {
    Worker w;
    w.send(Worker::start("r"));
    ShowMsg capture = w.captured(false);
    w.held = true;
    EXPECT_EQ(kinds(w.send(std::move(capture))), (Kinds{"showState/ended stopped"}));
    EXPECT_FALSE(w.guide());
}

// Both messages are queued before any turn, so the capture was sent under the generation that
// StopAll then replaced. The first turn drops it and the second ends the guide.
TEST(ShowWorker, MessagesOfAnOlderGenerationAreDropped) {
    Worker w;
    w.send(Worker::start("r"));
    w.queue(w.captured(true));
    w.queue(ShowMsg{ShowMsg::StopAll{}});
    EXPECT_TRUE(w.turn().empty());  // the capture: outdated
    EXPECT_EQ(kinds(w.turn()), (Kinds{"showState/ended stopped"}));
}

// An idle guide expires at exactly 120000 ms: at 119999 ms nothing happens. Each again resets the
// idle time, but five agains 100 s apart plus 99 s make 599 s, and the guide ends at 600 s all the
// same.
TEST(ShowWorker, ExpiryAfterIdleTimeAndAfterTenMinutes) {
    Worker w;
    w.send(Worker::start("idle"));
    w.clock.advance(119'999ms);
    EXPECT_TRUE(w.turn().empty());
    w.clock.advance(1ms);
    EXPECT_EQ(kinds(w.turn()), (Kinds{"showState/ended expired"}));

    w.send(Worker::start("busy"));
    for (int i = 0; i < 5; ++i) {
        w.clock.advance(100s);
        w.send(w.again());
    }
    w.clock.advance(99s);  // 599 s since the start
    EXPECT_TRUE(w.turn().empty());
    w.clock.advance(1s);
    auto expired = w.turn();
    EXPECT_EQ(kinds(expired), (Kinds{"showState/ended expired"}));
    EXPECT_EQ(expired[0]["runId"], "busy");
}

// On the worker's own thread: the stop at exit ends the guide (the driver
// hears "end_session") without an event.
TEST(ShowWorker, TheStopAtExitIsQuiet) {
    // Runs worker_loop on its own thread. Events are pushed under mu and waited for through cv, up
    // to kWaitLimit.
    show::ShowChannel channel = show::make_show_channel();
    std::mutex mu;
    std::condition_variable cv;
    std::vector<json> events;  // guarded by mu
    FakeDriver driver;
    testing_support::FakeClock clock;
    show::WorkerDeps d;
    d.write = [&](const runtime::EngineEvent& e) {
        std::lock_guard lock(mu);
        events.push_back(e);
        cv.notify_all();
    };
    d.clock = &clock;
    d.access_held = [] { return false; };
    d.driver = driver.access();
    d.stderr_line = [](std::string_view) {};
    // Every capture id is "c", so the capture below uses "c" to match.
    d.new_capture_id = [] { return std::string("c"); };
    std::thread worker(
        [inbox = std::move(channel.inbox), deps = std::move(d), shared = channel.shared]() mutable {
            show::worker_loop(std::move(inbox), std::move(deps), shared);
        });
    show::ShowHandle handle = std::move(channel.handle);
    auto wait_for = [&](std::size_t n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, testing_support::kWaitLimit, [&] { return events.size() >= n; });
    };
    handle.send(Worker::start("r"));
    // Start gives showCapture and looking. The capture with markedOnly false then adds the query
    // and asking, four events in all.
    ASSERT_TRUE(wait_for(2));
    model::Captured c;
    c.run_id = "r";
    c.capture_id = "c";
    c.step = 1;
    c.display = {0, 0, 100, 100};
    c.image_width = c.image_height = 100;
    handle.send(ShowMsg{model::requests::ShowCaptured{c}});
    ASSERT_TRUE(wait_for(4));
    // The stop at exit must complete within kWaitLimit, must end the driver session, and must add
    // no event to the four.
    EXPECT_TRUE(handle.stop_at_exit(testing_support::kWaitLimit));
    {
        std::lock_guard lock(mu);
        ASSERT_FALSE(driver.calls.empty());
        EXPECT_EQ(driver.calls.back(), "end_session");
        EXPECT_EQ(kinds(events),
                  (Kinds{"showCapture", "showState/looking", "showQuery", "showState/asking"}));
    }
    { show::ShowHandle gone = std::move(handle); }
    // The handle is destroyed in its own scope before join, and the test relies on that to let
    // worker_loop return.
    worker.join();
}

}  // namespace
