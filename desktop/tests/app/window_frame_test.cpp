// The frame's window steps on a fake window layer: the pill's size and
// place, hover and its leave delay, drag and drop into the state file, the
// menu, the tip, the panel, the capture countdown and the welcome window.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/windows/secondary.h"
#include "common/json/reader.h"
#include "ui/panel/screen_context.h"
#include "window_support.h"

namespace {

using app_test::FakeLayer;
using app_test::Point;
using app_test::Rect;
using app_test::Size;
using app_test::WindowCommand;
using app_test::WindowHarness;
using namespace std::chrono_literals;
using Kind = WindowCommand::Kind;

// Reads a whole file; a missing file gives an empty string, as a search for text then fails.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the fake window where the App last put it, as a window system does.
void follow(FakeLayer& layer) {
    // Only when the layer reports both a position and a size is the outer rectangle moved.
    auto at = layer.position();
    auto size = layer.size();
    if (at && size) layer.outer = Rect{at->x, at->y, at->x + size->width, at->y + size->height};
}

// welcomed is set and welcome_at cleared so the welcome window never opens over these tests.
struct PillFixture : ::testing::Test {
    WindowHarness h;
    std::unique_ptr<app::App> app;
    FakeLayer& layer = *h.layer;

    void SetUp() override {
        app = h.make_with_windows();
        app->model.prefs.welcomed = true;
        app->welcome_at.reset();
    }
    // Both clocks move by the same step before the App's update, and the fake window then follows
    // whatever the App asked for.
    void frame(std::chrono::milliseconds step = 16ms) {
        h.clock->advance(step);
        layer.clock += std::chrono::duration<double>(step).count();
        app->update();
        follow(layer);
    }
};

TEST_F(PillFixture, FirstFrameSizesAndPlacesThePill) {
    frame();
    // The pill is pinned at 50×50. x is 1920 − 60. pill_top counts up from the bottom of the
    // 1040-high work area: 1040 − 0.72 × 1040 = 291.2.
    std::vector<WindowCommand> want{{Kind::MinSize, {}, {50, 50}},
                                    {Kind::MaxSize, {}, {50, 50}},
                                    {Kind::InnerSize, {}, {50, 50}},
                                    {Kind::OuterPosition, {1860, 1040 - 0.72f * 1040}, {}}};
    EXPECT_EQ(layer.commands, want);
    // An idle pill sends nothing more.
    layer.commands.clear();
    // 2.5 s of idle frames, long enough to pass a work-area re-read, and still no command.
    for (int i = 0; i < 10; ++i) frame(250ms);
    EXPECT_TRUE(layer.commands.empty());
}

TEST_F(PillFixture, HoverExpandsAndLeavingCollapsesAfterPointSevenSeconds) {
    frame();
    layer.pointer = Point{20, 20};
    frame();
    EXPECT_TRUE(app->model.pill_expanded);
    // The hovered pill grows to 213 high, and the App asks for 16 ms frames while it animates.
    EXPECT_EQ(layer.size(), (Size{50, 213}));
    EXPECT_EQ(h.toolkit->waits.back(), 16ms);
    layer.pointer.reset();
    // The leave is timed from this frame: 0.6 s, then 0.69 s, keep the pill open, and 0.71 s
    // passes the 0.7 s delay.
    frame(100ms);  // the leave starts here
    frame(600ms);  // 0.6 s away
    EXPECT_TRUE(app->model.pill_expanded);
    frame(90ms);  // 0.69 s
    EXPECT_TRUE(app->model.pill_expanded);
    frame(20ms);  // 0.71 s
    EXPECT_FALSE(app->model.pill_expanded);
    EXPECT_EQ(layer.size(), (Size{50, 50}));
}

TEST_F(PillFixture, HoldHoverKeepsThePillOpenThreeSecondsMore) {
    frame();
    // finish_welcome holds the hover: the pill is still open at 3.6 s and closed by 3.8 s.
    app->finish_welcome();
    frame();
    EXPECT_TRUE(app->model.pill_expanded);
    frame(3600ms);
    EXPECT_TRUE(app->model.pill_expanded);
    frame(200ms);
    EXPECT_FALSE(app->model.pill_expanded);
}

TEST_F(PillFixture, ExpandingAtTheBottomMovesUp) {
    app->model.prefs.pill_top = 0.1f;
    frame();
    // pill_top 0.1 gives y = 1040 − 104 = 936. Dictating expands the pill, which moves up to 819.
    EXPECT_EQ(layer.position(), (Point{1860, 936}));
    app->model.dictating = true;
    frame();
    EXPECT_EQ(layer.position(), (Point{1860, 819}));
}

TEST_F(PillFixture, DragAndDropStoresEdgeAndTopThenSnaps) {
    frame();
    Point start = *layer.position();
    layer.pointer = Point{25, 25};
    layer.answer.drag_started = true;
    frame();
    // Only the pointer moves here; the App has to move the window by the same offset.
    layer.pointer = Point{25 - 1500, 25 + 300};  // the pointer moved with the window still in place
    layer.answer.dragged = true;
    frame();
    Point dropped{start.x - 1500, start.y + 300};
    EXPECT_EQ(layer.position(), dropped);
    layer.answer.drag_stopped = true;
    frame();
    // Dropped far to the left, the pill takes the left edge.
    EXPECT_EQ(app->model.prefs.edge, model::Edge::Left);
    // pill_top is the inverse of the placement: (1040 − y) / 1040.
    EXPECT_NEAR(app->model.prefs.pill_top, (1040 - dropped.y) / 1040, 1e-5);
    // The drop is written to the state file at once, not only at exit.
    std::string state = read_file(h.roaming() / "pyrvane-state.json");
    EXPECT_NE(state.find("\"edge\":\"left\""), std::string::npos) << state;
    // The snap glides to the left edge within 0.18 s, then holds.
    layer.pointer.reset();
    // Part way through the 0.18 s glide, x is still short of the 10-pixel margin.
    frame(90ms);
    EXPECT_GT(layer.position()->x, 10);
    frame(100ms);
    frame(16ms);
    EXPECT_EQ(layer.position()->x, 10);
}

TEST_F(PillFixture, TwoMonitorsPillStaysOnTheOneHoldingItsCentre) {
    // The pill's centre, x 3025, lies on the second area, so it snaps to that area's right edge:
    // 3840 − 60.
    layer.areas = {{0, 0, 1920, 1040}, {1920, 0, 3840, 1040}};
    layer.outer = Rect{3000, 300, 3050, 350};
    frame();
    EXPECT_EQ(layer.position()->x, 3840 - 60);
}

TEST_F(PillFixture, MonitorsAreReadAtMostEveryTwoSeconds) {
    frame();
    // Frames at 0.5 s and 1 s reuse the first read; the 2 s frame reads again.
    frame(500ms);
    frame(500ms);
    EXPECT_EQ(layer.work_area_reads, 1);
    frame(1000ms);
    EXPECT_EQ(layer.work_area_reads, 2);
}

TEST_F(PillFixture, HidingAndShowingReappliesStyleSizeAndPosition) {
    frame();
    app->pill_hidden = true;
    layer.commands.clear();
    frame();
    EXPECT_EQ(layer.commands.front().kind, Kind::Hide);
    app->pill_hidden = false;
    layer.commands.clear();
    frame();
    // Showing again sends five commands, from Show through to the position.
    ASSERT_EQ(layer.commands.size(), 5u);
    EXPECT_EQ(layer.commands.front().kind, Kind::Show);
    EXPECT_EQ(layer.commands.back().kind, Kind::OuterPosition);
}

TEST_F(PillFixture, StylingIsTriedEveryFifthFrameUntilFound) {
    // Ten frames give two style tries, one every fifth frame. Once the style is found, one more
    // try succeeds and the tries stop, so twenty frames make three.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(layer.style_calls, 2);
    layer.style_found = true;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(layer.style_calls, 3);
}

TEST_F(PillFixture, ClipboardAndQuit) {
    app->clipboard_text = "copied";
    frame();
    // The clipboard text goes to the layer once.
    EXPECT_EQ(layer.clipboard, std::vector<std::string>{"copied"});
    app->apply_action(app::Action::Quit{});
    frame();
    EXPECT_EQ(layer.commands.back().kind, Kind::Close);
}

TEST_F(PillFixture, RightClickOpensTheMenuAndHidesTheTip) {
    frame();
    // A tip asked for on two frames, then a right click at (30, 20) relative to the pill.
    layer.answer.tip = "Ask Pyrvane";
    frame();
    layer.answer.tip = "Ask Pyrvane";
    layer.answer.menu_at = Point{30, 20};
    frame();
    const auto* menu = layer.window("pyrvane-menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title, "Vesmark Pyrvane menu");
    EXPECT_EQ(menu->labels.size(), 11u);
    // The menu's right edge sits 4 pixels left of the click: pill x 1860 + 30 − 4.
    EXPECT_EQ(menu->rect.x1, 1860 + 30 - 4);
    EXPECT_EQ(layer.window("pyrvane-tip"), nullptr);
    // Choosing "Your Agents" opens the inbox and closes the menu.
    layer.answers["pyrvane-menu"].chosen = 3;
    frame();
    EXPECT_EQ(app->model.panel, model::View::Inbox);
    frame();
    EXPECT_EQ(layer.window("pyrvane-menu"), nullptr);
}

TEST_F(PillFixture, NoTipWhileTheMenuShowsAndASecondRightClickReopensIt) {
    frame();
    layer.answer.menu_at = Point{30, 20};
    frame();
    ASSERT_NE(layer.window("pyrvane-menu"), nullptr);
    // opening tells one opening of the menu from the next.
    const std::uint32_t first = layer.window("pyrvane-menu")->opening;
    layer.answer.menu_at.reset();
    // The pointer rests on the logo: its tip is asked for, but not shown.
    for (int i = 0; i < 5; ++i) {
        layer.answer.tip = "Ask Pyrvane";
        frame(200ms);
        EXPECT_EQ(layer.window("pyrvane-tip"), nullptr);
    }
    // A second right click: the menu is opened afresh at the new place.
    layer.answer.menu_at = Point{30, 60};
    frame();
    layer.answer.menu_at.reset();
    const auto* menu = layer.window("pyrvane-menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->opening, first);
    // The reopened menu's top follows the new click, 60 below the pill's top.
    EXPECT_EQ(menu->rect.y0, layer.position()->y + 60);
    // A press elsewhere closes it, focused or not.
    layer.answers["pyrvane-menu"].clicked_outside = true;
    // Closing after a press outside takes two frames, and clears the App's open flag too.
    frame();
    frame();
    EXPECT_EQ(layer.window("pyrvane-menu"), nullptr);
    EXPECT_FALSE(app->windows.menu.open);
}

TEST_F(PillFixture, TipShowsAfterHalfASecondOfTheSameText) {
    frame();
    auto ask = [&] {
        layer.answer.tip = "3 new, waiting on you · Ask Pyrvane";
        layer.answer.tip_anchor = {6, 6, 44, 44};
        layer.answer.tip_size = {200, 14};
    };
    ask();
    // The tip text must stay the same for half a second. After 16 + 400 ms it is still hidden, and
    // the App has asked for a 100 ms wait to come back for it.
    frame();
    ask();
    frame(400ms);
    EXPECT_EQ(layer.window("pyrvane-tip"), nullptr);
    EXPECT_NE(std::find(h.toolkit->waits.begin(), h.toolkit->waits.end(), 100ms), h.toolkit->waits.end());
    ask();
    frame(120ms);
    // At 536 ms the tip shows: its right edge 8 pixels left of the pill, and 216 wide for the
    // 200-wide text.
    const auto* tip = layer.window("pyrvane-tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text, "3 new, waiting on you · Ask Pyrvane");
    EXPECT_EQ(tip->rect.x1, 1860 - 8);
    EXPECT_EQ(tip->rect.width(), 216);
    // A frame where no tip is asked for hides it at once.
    frame();  // no longer asked for
    EXPECT_EQ(layer.window("pyrvane-tip"), nullptr);
}

TEST_F(PillFixture, PanelBesideThePillWithItsHeightAndFocusRule) {
    app->set_view(model::View::Inbox);
    frame();
    const auto* panel = layer.window("pyrvane-panel");
    ASSERT_NE(panel, nullptr);
    // The panel opens to the left of the pill, 200 high and fully transparent.
    EXPECT_EQ(panel->rect.x0, 1470);
    EXPECT_EQ(panel->rect.height(), 200);
    EXPECT_EQ(panel->opacity, 0.0f);
    layer.answers["pyrvane-panel"] = {app::windows::Focus::Focused, false, std::nullopt, false, 5000.0f};
    frame(60ms);
    // It is half faded in after 60 ms.
    EXPECT_NEAR(layer.window("pyrvane-panel")->opacity, 0.5f, 1e-4);
    frame();
    // With this answer the panel's height grows to 1024.
    EXPECT_EQ(layer.window("pyrvane-panel")->rect.height(), 1024);
    layer.answers["pyrvane-panel"].focus = app::windows::Focus::NotFocused;
    // Losing focus closes the panel in the model, and its window goes on the next frame.
    frame();
    EXPECT_FALSE(app->model.panel);
    frame();
    EXPECT_EQ(layer.window("pyrvane-panel"), nullptr);
}

TEST_F(PillFixture, CaptureCountdownHidesThePillBodyAndRunsTheWorkerOnTheThirdFrame) {
    frame();
    int ran = 0;
    // The worker must wait until the pill body is hidden; it runs on the third frame after
    // queuing, with a repaint on each of those frames.
    app::windows::queue_capture(app->windows.capture, [&](app::WorkerSender) { ++ran; });
    int repaints = h.toolkit->repaints;
    frame();
    frame();
    EXPECT_EQ(ran, 0);
    frame();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(h.toolkit->repaints, repaints + 3);
}

TEST_F(PillFixture, WelcomeOpensAfterOnePointFiveSecondsAndItsCloseWritesWelcomed) {
    WindowHarness fresh;
    auto first = fresh.make_with_windows();
    FakeLayer& l = *fresh.layer;
    // With a fresh harness that has not been welcomed, the window is still absent at 1.4 s and
    // open at 1.5 s.
    fresh.clock->advance(1400ms);
    first->update();
    EXPECT_EQ(l.window("pyrvane-welcome"), nullptr);
    fresh.clock->advance(100ms);
    first->update();
    const auto* welcome = l.window("pyrvane-welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->title, "Welcome to Vesmark Pyrvane");
    // A 540×640 window centred on the 1920×1040 work area.
    EXPECT_EQ(welcome->rect, (Rect{960 - 270, 520 - 320, 960 + 270, 520 + 320}));
    EXPECT_TRUE(welcome->fixed_size);
    l.answers["pyrvane-welcome"].close_requested = true;
    first->update();
    // Closing the window sets welcomed and writes it to the state file straight away.
    EXPECT_TRUE(first->model.prefs.welcomed);
    EXPECT_NE(read_file(fresh.roaming() / "pyrvane-state.json").find("\"welcomed\":true"), std::string::npos);
}

TEST_F(PillFixture, SelectWindowCoversTheDisplayUnderThePillOnePixelShort) {
    frame();
    app->model.point_ask.phase = model::PointAskPhase::Selecting;
    frame();
    const auto* select = layer.window("pyrvane-select");
    ASSERT_NE(select, nullptr);
    // The select window is one pixel shorter than the 1080-high display.
    EXPECT_EQ(select->rect, (Rect{0, 0, 1920, 1079}));
    app->model.point_ask.phase = model::PointAskPhase::Card;
    app->point_ask.selection = Rect{1700, 100, 1800, 200};
    frame();
    const auto* card = layer.window("pyrvane-card");
    ASSERT_NE(card, nullptr);
    // A selection near the right side puts the card to its left, 414 before the selection's left
    // edge.
    EXPECT_EQ(card->rect.x0, 1700 - 414);
    EXPECT_EQ(layer.window("pyrvane-select"), nullptr);
}

}  // namespace

namespace {

TEST_F(PillFixture, ShowMeOverlayWindowLetsClicksThroughUntilItsEnd) {
    app->show_me.run_id = "r1";
    app->show_me.capture_id = "c1";
    app->show_me.display = os::DisplayRect{0, 0, 1920, 1080};
    app->show_me.image_width = 1920;
    app->show_me.image_height = 1080;
    app->show_me.overlay = os::OverlayLink{std::make_shared<std::atomic<bool>>(false)};
    // issuedAt and expiresAt use the harness clock's milliseconds, so the state is live now and
    // expires 1000 ms later.
    const double now = h.clock->millis;
    auto parsed = pv::json::parse(R"({"type":"showState","runId":"r1","captureId":"c1","phase":"showing",)"
                                  R"("live":true,"issuedAt":)" +
                                  std::to_string(static_cast<long long>(now)) + R"(,"expiresAt":)" +
                                  std::to_string(static_cast<long long>(now) + 1000) +
                                  R"(,"target":{"image":[10,10,20,20]}})");
    ASSERT_TRUE(parsed.ok());
    app->handle_engine_event(*parsed);
    frame();
    const app::windows::Viewport* overlay = nullptr;
    for (const auto& v : layer.last_frame)
        if (v.kind == app::windows::Viewport::Kind::Overlay) overlay = &v;
    ASSERT_NE(overlay, nullptr);
    // The overlay covers the display and lets clicks through.
    EXPECT_TRUE(overlay->click_through);
    EXPECT_EQ(overlay->title, "Vesmark Pyrvane · Show me c1");
    EXPECT_EQ(overlay->rect, (Rect{0, 0, 1920, 1080}));
    // A display without the shape extension: the note says so.
    layer.answers[overlay->id].click_through_failed = true;
    frame();
    EXPECT_EQ(
        app->show_me.overlay_note,
        "Pyrvane couldn't draw a click-through overlay on this desktop. The place is marked on the captured "
        "picture instead.");
    // Past expiresAt, no overlay is drawn any more.
    frame(1000ms);
    for (const auto& v : layer.last_frame) EXPECT_NE(v.kind, app::windows::Viewport::Kind::Overlay);
}

}  // namespace

namespace {

TEST_F(PillFixture, PointAskHidesThePillCapturesThenSelects) {
    app->set_view(model::View::Inbox);
    frame();
    app->apply_action(app::Action::StartPointAsk{});
    // Starting a point-ask closes the panel at once; selecting begins 150 ms later.
    EXPECT_FALSE(app->model.panel);
    frame(100ms);
    EXPECT_EQ(app->model.point_ask.phase, model::PointAskPhase::Closed);
    frame(60ms);  // 150 ms after the action
    EXPECT_EQ(app->model.point_ask.phase, model::PointAskPhase::Selecting);
    EXPECT_TRUE(app->windows.capture.capture_pending);
    int draws = layer.pill_draws;
    frame();
    frame();  // the third frame after queuing runs the capture
    // During the capture frames the pill is not drawn, and no select window exists yet.
    EXPECT_EQ(layer.pill_draws, draws);
    EXPECT_EQ(layer.window("pyrvane-select"), nullptr);
    // Its result (a failed capture here) comes from the worker and shows the
    // pill again.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do frame();
    while (app->windows.capture.capture_pending && std::chrono::steady_clock::now() < deadline);
    EXPECT_FALSE(app->windows.capture.capture_pending);
    EXPECT_GT(layer.pill_draws, draws);
    const auto* select = layer.window("pyrvane-select");
    ASSERT_NE(select, nullptr);
    // After the capture, the select window is transparent.
    EXPECT_TRUE(select->transparent);
}

}  // namespace

namespace {

// The Settings and Welcome windows draw their screens over the whole window
// with the view model, the home folder and the time; unset, nothing draws.
TEST_F(PillFixture, DialogWindowsHandTheirScreensAContext) {
    app->windows.settings_open = true;
    app->welcome_open = true;
    frame();
    const auto* settings = layer.window("pyrvane-settings");
    const auto* welcome = layer.window("pyrvane-welcome");
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(welcome, nullptr);
    // A 520×480 Settings window centred on the work area.
    EXPECT_EQ(settings->rect, (Rect{960 - 260, 520 - 240, 960 + 260, 520 + 240}));
    ASSERT_TRUE(settings->content);
    ASSERT_TRUE(welcome->content);
    assets::Assets images;
    EXPECT_TRUE(app->paint_settings) << "the App draws the Settings window's screen";
    EXPECT_TRUE(app->paint_welcome) << "the App draws the Welcome window's screen";
    app->paint_settings = nullptr;
    app->paint_welcome = nullptr;
    // With the paint callbacks cleared, content draws nothing and queues no action.
    settings->content(images);  // no screen: nothing happens
    welcome->content(images);
    EXPECT_TRUE(app->actions.empty());

    std::vector<std::string> drawn;
    app->paint_settings = [&](ui::ScreenContext& ctx) {
        drawn.push_back("settings " + std::to_string(ctx.env.now_ms > 0));
        // Actions that a screen pushes onto its context reach the App's action list.
        ctx.actions.push_back(app::Action::UpdateNow{});
    };
    app->paint_welcome = [&](ui::ScreenContext& ctx) { drawn.push_back("welcome " + ctx.env.home); };
    frame();
    layer.window("pyrvane-settings")->content(images);
    layer.window("pyrvane-welcome")->content(images);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], "settings 1");
    EXPECT_TRUE(drawn[1].starts_with("welcome /")) << drawn[1];
    EXPECT_EQ(app->actions.size(), 1u);
    app->actions.clear();
    // Reopened, the size is pinned again on its first frame.
    layer.answers["pyrvane-settings"].close_requested = true;
    frame();
    EXPECT_FALSE(app->windows.settings_open);
    app->windows.settings_open = true;
    frame();
    EXPECT_TRUE(layer.window("pyrvane-settings")->fixed_size);
    frame();
    EXPECT_FALSE(layer.window("pyrvane-settings")->fixed_size);
}

}  // namespace

namespace {

// A toast lasts its 4 s from the frame that first shows it in the panel; one
// set while the panel is closed is not half spent when the panel opens, and
// one the closed panel never shows lapses as before.
TEST_F(PillFixture, AToastLastsItsTimeFromWhenThePanelFirstShowsIt) {
    frame();
    app->show_toast("Couldn't open @claude-4: no terminal program was found");
    // Three seconds with the panel closed do not count against the toast.
    frame(3000ms);  // the panel is closed: nothing drew it
    ASSERT_TRUE(app->model.toast);
    app->set_view(model::View::Inbox);
    frame();
    ASSERT_NE(layer.window("pyrvane-panel"), nullptr);
    // Timed from the panel's first frame, 3.9 s keeps the toast and 4.1 s removes it.
    frame(3900ms);
    EXPECT_TRUE(app->model.toast) << "gone before its 4 s on the screen";
    frame(200ms);
    EXPECT_FALSE(app->model.toast);

    app->set_view(std::nullopt);
    frame();
    // A toast the closed panel never shows still lapses after its 4 s.
    app->show_toast("Signed in to Vesmark");
    frame(4100ms);
    EXPECT_FALSE(app->model.toast);
}

}  // namespace

namespace {

model::Agent live_agent(std::string id, std::string handle) {
    model::Agent a;
    a.id = std::move(id);
    a.handle = std::move(handle);
    a.live = true;
    return a;
}

// The menu's "Dictate a Reply" with the panel closed and the speech program
// missing: the panel opens on the chat of the agent the reply goes to (the
// last chat's agent has ended, so the first live one), with the offer naming
// it; the offer goes when that agent does; with no agent left the panel says
// there is nobody to reply to.
TEST_F(PillFixture, DictateAReplyFromTheMenuShowsTheOfferForItsRecipient) {
    std::filesystem::create_directories(h.roaming());
    // Paths to programs that don't exist make dictation unavailable, so the menu item offers
    // instead.
    std::ofstream(h.roaming() / "settings.json")
        << R"({"whisper": "/no/such/whisper", "whisper_model": "/no/such/model.bin"})";
    app->model.agents = {live_agent("a1", "claude-4"), live_agent("a2", "codex-2")};
    // The last chat's agent is not among the agents, so the reply falls to the first live one.
    app->inputs.drafts.recipient = "ended";
    frame();
    auto choose_dictate = [&] {
        layer.answer.menu_at = Point{30, 20};
        frame();
        ASSERT_NE(layer.window("pyrvane-menu"), nullptr);
        EXPECT_EQ(layer.window("pyrvane-menu")->labels[4], "Dictate a Reply");
        // Item 4 is "Dictate a Reply"; the two frames after it apply the choice and close the
        // menu.
        layer.answers["pyrvane-menu"].chosen = 4;
        frame();
        frame();
    };
    choose_dictate();
    EXPECT_EQ(app->model.panel, model::View::Inbox);
    EXPECT_NE(layer.window("pyrvane-panel"), nullptr);
    ASSERT_TRUE(app->model.chat);
    EXPECT_EQ(app->model.chat->agent_id, "a1");
    ASSERT_TRUE(app->model.dictation_offer);
    EXPECT_EQ(app->model.dictation_offer->recipient, std::optional<std::string>("@claude-4"));

    // A snapshot with no agents removes the offer from both the model and the dictation state.
    app->handle_engine_event(*pv::json::parse(R"({"type":"snapshot","agents":[]})"));
    EXPECT_FALSE(app->model.dictation_offer);
    EXPECT_FALSE(app->dictation.offer);

    app->set_view(std::nullopt);
    frame();
    // With no agent left, the panel still opens, with a toast in place of an offer.
    choose_dictate();
    EXPECT_EQ(app->model.panel, model::View::Inbox);
    EXPECT_FALSE(app->model.dictation_offer);
    ASSERT_TRUE(app->model.toast);
    EXPECT_EQ(app->model.toast->text, "No agent to dictate a reply to.");
}

}  // namespace
