// The Ask panel on the running desktop, signed in, with the real engine on a
// display of the test's own: a refresh token in a private keyring (on a
// private session bus) is renewed by a fake account service at start-up,
// and a fake AI service streams "Hello **there**". `--ask` shows the three
// examples; a click on "Fix the Wi-Fi." and Return send it; the service gets
// that question; the question's amber bubble is on the screen where the
// render harness draws it; ask-pyrvane.json then holds the answered turn,
// and after a restart a click on its Recent row brings the thread back.
// Files dragged over the panel by a drag source of the test's light the
// input box's outline, and their drop attaches them.
//
// The screen's places come from the harness: the Ask view drawn offscreen
// with the same model gives the rows' rectangles and the bubble's pixels,
// and the amber example icons, found on both pictures, give the offset of
// the view inside the live panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "account/account_support.h"
#include "app/show/ring.h"
#include "common/json/reader.h"
#include "fixture/harness.h"
#include "os/png_writer.h"
#include "os/screen_capture.h"
#include "support/keyring_session.h"
#include "support/live_account.h"
#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/xdnd_source.h"
#include "ui/a11y_nodes.h"
#include "ui/assets/picture_codec.h"
#include "ui/panel/panel_body.h"
#include "ui/panel/panel_screens.h"
#include "vesmark_ai/fake_ai_service.h"

namespace {

using desktop_test::have;
using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::RenewingAccount;
using desktop_test::Rgb;
using desktop_test::seed_refresh_token;
using desktop_test::wait_until;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPanel = "Vesmark Pyrvane panel";
constexpr const char* kQuestion = "Fix the Wi-Fi.";
constexpr int kTests = 1;

TEST(DesktopLiveAskSignedIn, AnExampleIsAskedAnsweredSavedAndReopened) {
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool"))
        GTEST_SKIP() << "no dbus, gnome-keyring or secret-tool";
    if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    desktop_test::Session s;
    desktop_test::run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"},
                            desktop_test::kKeyringUp, "DISABLED_DesktopLiveAskSignedInSession", s.env(),
                            kTests, 300s);
}

// Show me from the Ask box with computer use on: the engine's driver is the
// engine tests' fake one, and the fake AI service marks the box
// (100, 100, 80, 30) on the captured picture. The overlay
// "Vesmark Pyrvane · Show me <captureId>" is mapped over the display with the
// orange ring where that box lands on the screen and nothing orange far from
// it; a click in the box takes the ring away and the engine's next step
// follows: a new capture, shown again.
TEST(DesktopLiveShowMe, TheRingOfAMarkedBoxAndAClickOnIt) {
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool"))
        GTEST_SKIP() << "no dbus, gnome-keyring or secret-tool";
    if (!have("xdotool") || !have("node")) GTEST_SKIP() << "xdotool or node is not installed";
    const char* home = std::getenv("HOME");
    const fs::path modules =
        fs::path(home != nullptr ? home : "/nonexistent") / ".cache/pyrvane-npm/mcp-sdk-1.32.2/node_modules";
    if (!fs::is_directory(modules)) GTEST_SKIP() << "the MCP SDK the engine tests install is missing";
    desktop_test::Session s;
    auto env = s.env();
    env.push_back({"NODE_PATH", modules.string()});
    desktop_test::run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"},
                            desktop_test::kKeyringUp, "DISABLED_DesktopLiveShowMeSession", std::move(env), 1,
                            300s);
}

// Files dragged over the signed-in Ask panel by a drag source as a file
// manager is one (an X client of the test's): while they are held over the
// panel, the input box's outline is amber and 2 points wide where the
// harness draws it so; it goes when they leave; a drop attaches the picture,
// whose thumbnail shows in the box.
TEST(DesktopLiveAskSignedIn, FilesDraggedOverThePanelLightTheBoxAndADropAttachesThem) {
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool"))
        GTEST_SKIP() << "no dbus, gnome-keyring or secret-tool";
    if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    desktop_test::Session s;
    desktop_test::run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"},
                            desktop_test::kKeyringUp, "DISABLED_DesktopLiveAskDragSession", s.env(), 1, 300s);
}

// A question with a picture added by the paperclip is asked once: after
// Escape and the panel opened again, Return does not ask it again.
TEST(DesktopLiveAskTwice, AQuestionIsAskedOnceAlsoAfterEscape) {
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool"))
        GTEST_SKIP() << "no dbus, gnome-keyring or secret-tool";
    if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    desktop_test::Session s;
    desktop_test::run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"},
                            desktop_test::kKeyringUp, "DISABLED_DesktopLiveAskTwiceSession", s.env(), 1,
                            300s);
}

// [SECTION] inside the session

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A picture as a function of its pixels, for the live screen and the
// harness's output alike.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> rgb;
    Rgb at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The panel as it is on the screen now (it grows with its content); empty
// while it is not shown.
Picture from_screen(const LiveDesktop& live) {
    const auto rect = live.shown_rect(kPanel);
    if (!rect) return {};
    Picture p{rect->width, rect->height, live.pixels(*rect)};
    if (p.rgb.size() != static_cast<std::size_t>(p.width) * p.height) return {};
    return p;
}

Picture from_harness(const assets::Image& image) {
    Picture p{image.width, image.height, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* px = image.pixel(x, y);
            p.rgb.push_back({px[0], px[1], px[2]});
        }
    return p;
}

// The amber accent, (250, 184, 69), drawn over the dark panel at any
// coverage: its hue, bright enough.
bool amber(Rgb p) {
    return p.r > 120 && p.r * 60 <= p.g * 100 && p.g * 100 <= p.r * 85 && p.b * 100 <= p.r * 50;
}

// The top-left corner of the first amber shape from the top (the first
// example's icon in the empty state, "You" in a thread).
std::optional<std::pair<int, int>> first_amber(const Picture& p, int from_y = 0) {
    for (int y = from_y; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (!amber(p.at(x, y))) continue;
            int left = x;
            for (int yy = y; yy < std::min(p.height, y + 14); ++yy)
                for (int xx = 0; xx < left; ++xx)
                    if (amber(p.at(xx, yy))) left = xx;
            return std::pair{left, y};
        }
    return std::nullopt;
}

// The Ask view drawn by the harness at the panel's size, over this model.
struct Drawn {
    Picture picture;
    std::vector<ui_test::A11yNode> nodes;

    // The last button with this label (a Recent row follows the example of
    // the same text).
    std::optional<ImRect> last_button(const std::string& label) const {
        std::optional<ImRect> found;
        for (const auto& n : nodes)
            if (n.label == label && n.role == "button") found = n.rect;
        return found;
    }
};

std::optional<Drawn> draw_ask(fixture::Harness& harness, model::Model m, ImVec2 size,
                              theme::Rgba under = theme::kWindowFill) {
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    ui::AskMemory memory;
    memory.focus_asked = true;
    fixture::RenderRequest request;
    request.size = size;
    request.clear = under;
    auto out = harness.render(request, [&](fixture::FrameContext& fc) {
        actions.clear();
        ImGui::SetCursorPos(ImVec2(0, 0));
        ui::ScreenContext ctx{
            m,      inputs, state, actions, fc.assets, ui::Environment{"/home/ada", 0, true}, std::nullopt,
            &memory};
        ui::assistant_view(ctx, fc.size.y, ui::desktop_panel_screens());
    });
    EXPECT_TRUE(out.ok()) << out.error().full_text();
    if (!out.ok()) return std::nullopt;
    Drawn drawn{from_harness(out->image), {}};
    auto tree = pv::json::parse(out->accessibility);
    EXPECT_TRUE(tree.ok());
    if (tree.ok()) ui_test::flatten_a11y(*tree, drawn.nodes);
    return drawn;
}

model::Model signed_in() {
    model::Model m;
    m.account.signed_in = model::Account{"ada@example.com"};
    return m;
}

// The share of the bubble's pixels, from 8 points above and left of "You"
// over `width` x `height`, that match the harness's within a small
// tolerance; the live panel's view sits at `offset` from the harness's.
double bubble_match(const Picture& live, const Picture& drawn, std::pair<int, int> offset, int width,
                    int height) {
    const auto you = first_amber(drawn);
    if (!you) return 0;
    int same = 0, all = 0;
    for (int y = you->second - 8; y < you->second - 8 + height; ++y)
        for (int x = you->first - 8; x < you->first - 8 + width; ++x) {
            const int lx = x + offset.first, ly = y + offset.second;
            if (x < 0 || y < 0 || x >= drawn.width || y >= drawn.height || lx < 0 || ly < 0 ||
                lx >= live.width || ly >= live.height)
                continue;
            const Rgb a = drawn.at(x, y), b = live.at(lx, ly);
            ++all;
            same += std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
        }
    return all == 0 ? 0 : double(same) / all;
}

// The example icons: the amber shapes lined up under the first one (the
// input box's amber "Show me" button lies further right).
int icons(const Picture& p) {
    int n = 0;
    const auto first = first_amber(p);
    for (auto at = first; at; at = first_amber(p, at->second + 20))
        n += std::abs(at->first - first->first) <= 2;
    return n;
}

// The live panel's empty Ask view, signed in, against the harness's: the
// amber example icons, found on both pictures once all three are on the
// screen, give the offset of the view inside the panel.
struct EmptyAsk {
    LiveRect panel;
    Drawn first;                     // drawn at the panel's size
    std::pair<int, int> drawn_icon;  // its first example icon
    std::pair<int, int> live_icon;   // that icon on the screen
    std::pair<int, int> offset;      // of the view inside the panel
    // The view's own size inside the panel's margins, for the places that
    // follow the width (the rows' centres, wrapped text), and the view drawn
    // at that size.
    ImVec2 view;
    Drawn drawn;

    // The centre of a rectangle of `drawn` on the screen.
    std::pair<int, int> centre(const ImRect& r) const {
        return {panel.x + offset.first + static_cast<int>(r.GetCenter().x),
                panel.y + offset.second + static_cast<int>(r.GetCenter().y)};
    }
};

void find_empty_ask(const LiveDesktop& live, fixture::Harness& harness, std::optional<EmptyAsk>& out) {
    std::optional<LiveRect> panel;
    ASSERT_TRUE(wait_until([&] { return (panel = live.shown_rect(kPanel)).has_value(); }, 60s)) << live.log();
    const ImVec2 size(static_cast<float>(panel->width), static_cast<float>(panel->height));
    auto first = draw_ask(harness, signed_in(), size);
    ASSERT_TRUE(first);
    const auto drawn_icon = first_amber(first->picture);
    ASSERT_TRUE(drawn_icon);
    // Three amber icons, one under the other, once the sign-in has come.
    std::pair<int, int> live_icon{0, 0};
    ASSERT_TRUE(wait_until(
        [&] {
            const Picture now = from_screen(live);
            if (auto at = first_amber(now)) live_icon = *at;
            return icons(now) == 3;
        },
        90s))
        << icons(from_screen(live)) << " example icon(s)\n"
        << live.log();
    const std::pair<int, int> offset{live_icon.first - drawn_icon->first,
                                     live_icon.second - drawn_icon->second};
    const ImVec2 view(size.x - 2.0f * static_cast<float>(offset.first),
                      size.y - static_cast<float>(offset.second));
    auto drawn = draw_ask(harness, signed_in(), view);
    ASSERT_TRUE(drawn);
    out = EmptyAsk{*panel, std::move(*first), *drawn_icon, live_icon, offset, view, std::move(*drawn)};
}

TEST(DISABLED_DesktopLiveAskSignedInSession, AnExampleIsAskedAnsweredSavedAndReopened) {
    ASSERT_NO_FATAL_FAILURE(seed_refresh_token("seed-ref"));
    if (HasFailure()) return;
    RenewingAccount account;
    test::FakeAiService ai;
    ASSERT_TRUE(ai.running());
    ai.reply({200,
              {"data: {\"type\":\"start\"}\n\n", "data: {\"type\":\"delta\",\"text\":\"Hello \"}\n\n",
               "data: {\"type\":\"delta\",\"text\":\"**there**\"}\n\n", "data: {\"type\":\"done\"}\n\n"}});

    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"PYRVANE_ACCOUNT_URL", account.service.base()},
        {"PYRVANE_ACCOUNT_KEY", "anon-key"},
        {"PYRVANE_AI_URL", ai.base_url()},
        {"DBUS_SESSION_BUS_ADDRESS", std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))}};
    auto harness = fixture::Harness::start(1);
    ASSERT_TRUE(harness.ok()) << harness.error().full_text();

    // Signed in, `--ask` opens the empty state with its three examples.
    ASSERT_TRUE(live.start(env, {"--ask"}));
    std::optional<EmptyAsk> ask;
    ASSERT_NO_FATAL_FAILURE(find_empty_ask(live, **harness, ask));
    for (const char* example : {"Fix the Wi-Fi.", "Join the call.", "Find that photo."})
        EXPECT_TRUE(ask->first.last_button(example)) << example;
    ASSERT_EQ(first_amber(ask->drawn.picture), ask->drawn_icon);
    std::optional<LiveRect> panel = ask->panel;
    const auto offset = ask->offset;
    const auto live_icon = ask->live_icon;
    const ImVec2 view = ask->view;

    // A click on the first example puts it into the input box; Return sends it.
    const ImRect row = *ask->drawn.last_button(kQuestion);
    live.click(ask->centre(row).first, ask->centre(row).second, 1);
    const std::string panel_window = std::to_string(live.shown(kPanel).front());
    ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), panel_window); }, 10s));
    ASSERT_TRUE(wait_until(
        [&] {
            live.xdotool({"key", "Return"});
            return wait_until([&] { return !ai.asks().empty(); }, 2s);
        },
        30s))
        << live.log();
    const auto asks = ai.asks();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_TRUE(has(asks[0].body, R"("question":"Fix the Wi-Fi.")")) << asks[0].body;
    EXPECT_EQ(asks[0].header("Authorization"), "Bearer acc-1");

    // The question's bubble is where the harness draws the answered turn.
    model::Model answered = signed_in();
    model::AssistantTurn turn;
    turn.id = 1;
    turn.question = kQuestion;
    turn.answer = "Hello **there**";
    answered.assistant.turns = {turn};
    // The panel's own background, beside where the bubble goes, lies under
    // the harness's picture.
    const Picture now = from_screen(live);
    ASSERT_GT(now.height, live_icon.second);
    const Rgb under = now.at(offset.first + 4, live_icon.second);
    auto thread =
        draw_ask(**harness, answered, view, theme::opaque((under.r << 16) | (under.g << 8) | under.b));
    ASSERT_TRUE(thread);
    ASSERT_TRUE(first_amber(thread->picture));
    double match = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            match = bubble_match(from_screen(live), thread->picture, offset, 220, 44);
            return match > 0.97;
        },
        20s))
        << match << "\n"
        << live.log();

    // The answered turn is saved.
    const fs::path saved = live.dir().path / "local" / "Vesmark Pyrvane" / "ask-pyrvane.json";
    std::vector<model::Conversation> conversations;
    ASSERT_TRUE(wait_until(
        [&] {
            auto list = pv::json::parse(desktop_test::read_file(saved));
            if (!list.ok()) return false;
            conversations = model::Conversation::collect_valid(*list);
            return conversations.size() == 1 && conversations[0].turns.size() == 1 &&
                   conversations[0].turns[0].answer == "Hello **there**";
        },
        20s))
        << desktop_test::read_file(saved);
    EXPECT_EQ(conversations[0].turns[0].question, kQuestion);
    EXPECT_FALSE(conversations[0].turns[0].failed);

    // Started again, the empty state lists it under Recent; a click on its
    // row brings the thread back.
    live.stop();
    ASSERT_TRUE(live.start(env, {"--ask"}));
    ASSERT_TRUE(wait_until([&] { return (panel = live.shown_rect(kPanel)).has_value(); }, 60s)) << live.log();
    model::Model restarted = signed_in();
    restarted.assistant.conversations = {conversations[0]};
    auto recent = draw_ask(**harness, restarted, view);
    ASSERT_TRUE(recent);
    const std::string title = conversations[0].title;
    const auto recent_row = recent->last_button(title);
    ASSERT_TRUE(recent_row) << title;
    ASSERT_GT(recent_row->Min.y, row.Max.y) << "the Recent row is not under the examples";
    ASSERT_TRUE(wait_until([&] { return icons(from_screen(live)) == 3; }, 90s)) << live.log();
    ASSERT_TRUE(wait_until(
        [&] {
            live.click(panel->x + offset.first + static_cast<int>(recent_row->GetCenter().x),
                       panel->y + offset.second + static_cast<int>(recent_row->GetCenter().y), 1);
            return wait_until(
                [&] {
                    match = bubble_match(from_screen(live), thread->picture, offset, 220, 44);
                    return match > 0.97;
                },
                3s);
        },
        30s))
        << match << "\n"
        << live.log();
    EXPECT_EQ(ai.asks().size(), 1u);
}

// [SECTION] Dragging files inside the session

// The lines of the input box's outline on the panel: the rows and the
// columns that hold a run of at least 30 pixels of the amber accent at full
// strength, (250, 184, 69). The 2-point outline for files over the window
// gives two of each on every side; nothing else in the Ask view is so long in
// that colour (a focused field's 1-point outline is a dimmer amber).
struct Outline {
    int rows = 0, columns = 0;
    bool lit() const { return rows >= 4 && columns >= 4; }
    bool none() const { return rows == 0 && columns == 0; }
};

bool full_amber(Rgb p) { return p.r >= 235 && p.g >= 170 && p.g <= 200 && p.b >= 50 && p.b <= 90; }

Outline amber_lines(const Picture& p) {
    constexpr int kRun = 30;
    Outline o;
    for (int y = 0; y < p.height; ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < p.width; ++x)
            longest = std::max(longest, run = full_amber(p.at(x, y)) ? run + 1 : 0);
        o.rows += longest >= kRun;
    }
    for (int x = 0; x < p.width; ++x) {
        int run = 0, longest = 0;
        for (int y = 0; y < p.height; ++y)
            longest = std::max(longest, run = full_amber(p.at(x, y)) ? run + 1 : 0);
        o.columns += longest >= kRun;
    }
    return o;
}

std::string text_of(const Outline& o) {
    return std::to_string(o.rows) + " amber row(s), " + std::to_string(o.columns) + " column(s)";
}

// The pixels of the dropped picture's green, (0, 200, 0), on the panel.
int green_pixels(const Picture& p) {
    return static_cast<int>(
        std::count_if(p.rgb.begin(), p.rgb.end(), [](Rgb c) { return c.g > 150 && c.r < 80 && c.b < 80; }));
}

// Writes a 64 x 64 picture of that green as a PNG file.
void write_green_picture(const fs::path& path) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {0, 200, 0, 255});
    auto png = os::encode_screen_png(64, 64, rgba);
    ASSERT_TRUE(png.ok());
    desktop_test::write_file(path, std::string(png->begin(), png->end()));
}

// One desktop, with or without a window manager: a drag held over the
// panel and taken away, then one dropped.
void drag_files_over_the_panel(bool openbox) {
    RenewingAccount account;
    LiveDesktop live(openbox);
    ASSERT_EQ(live.failure(), "");
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"PYRVANE_ACCOUNT_URL", account.service.base()},
        {"PYRVANE_ACCOUNT_KEY", "anon-key"},
        {"DBUS_SESSION_BUS_ADDRESS", std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))}};
    auto harness = fixture::Harness::start(1);
    ASSERT_TRUE(harness.ok()) << harness.error().full_text();
    ASSERT_TRUE(live.start(env, {"--ask"}));
    std::optional<EmptyAsk> ask;
    ASSERT_NO_FATAL_FAILURE(find_empty_ask(live, **harness, ask));

    std::optional<LiveRect> panel;
    ASSERT_TRUE(panel = live.shown_rect(kPanel));
    auto outline = [&] { return amber_lines(from_screen(live)); };
    EXPECT_TRUE(outline().none()) << text_of(outline());

    // A green picture, its name with a space (percent-encoded in the list).
    const fs::path picture = live.dir().path / "drop me.png";
    ASSERT_NO_FATAL_FAILURE(write_green_picture(picture));
    std::string uri = "file://";
    for (char c : picture.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);

    // The source finds the panel, and its proxy, under the point it drags to.
    auto source = desktop_test::XdndSource::open("", uri + "\r\n");
    ASSERT_TRUE(source.ok()) << source.error().full_text();
    desktop_test::XdndSource& drag = **source;
    const int x = panel->x + panel->width / 2, y = panel->y + panel->height / 2;
    pv::Status found = pv::Error("not looked");
    ASSERT_TRUE(wait_until(
        [&] {
            found = drag.find_target(x, y);
            return found.ok() && drag.receiver() != drag.target();
        },
        10s))
        << (found.ok() ? "the panel has no drag-and-drop proxy" : found.error().full_text());
    EXPECT_EQ(drag.target(), live.shown(kPanel).front());

    // Held over the panel, then taken away: the outline comes and goes.
    auto accepted = drag.enter(x, y);
    ASSERT_TRUE(accepted.ok()) << accepted.error().full_text();
    EXPECT_TRUE(*accepted);
    EXPECT_TRUE(wait_until([&] { return outline().lit(); }, 10s)) << text_of(outline());
    drag.leave();
    EXPECT_TRUE(wait_until([&] { return outline().none(); }, 10s)) << text_of(outline());

    // Held over it again and dropped: the picture is attached.
    accepted = drag.enter(x, y + 10);
    ASSERT_TRUE(accepted.ok()) << accepted.error().full_text();
    EXPECT_TRUE(*accepted);
    EXPECT_TRUE(wait_until([&] { return outline().lit(); }, 10s)) << text_of(outline());
    EXPECT_EQ(green_pixels(from_screen(live)), 0);
    auto taken = drag.drop();
    ASSERT_TRUE(taken.ok()) << taken.error().full_text();
    EXPECT_TRUE(*taken);
    EXPECT_EQ(drag.conversions(), 1);
    EXPECT_TRUE(wait_until([&] { return green_pixels(from_screen(live)) > 400; }, 20s))
        << green_pixels(from_screen(live)) << "\n"
        << live.log();
    EXPECT_TRUE(outline().none()) << text_of(outline());
}

TEST(DISABLED_DesktopLiveAskDragSession, FilesDraggedOverThePanelLightTheBoxAndADropAttachesThem) {
    seed_refresh_token("seed-ref");
    if (HasFailure()) return;
    for (bool openbox : {false, true}) {
        SCOPED_TRACE(openbox ? "under openbox" : "without a window manager");
        drag_files_over_the_panel(openbox);
    }
}

// [SECTION] Two questions in a row inside the session

// The answered turns of the one saved conversation; none while it is not saved.
std::vector<model::AssistantTurn> saved_turns(const LiveDesktop& live) {
    const fs::path saved = live.dir().path / "local" / "Vesmark Pyrvane" / "ask-pyrvane.json";
    auto list = pv::json::parse(desktop_test::read_file(saved));
    if (!list.ok()) return {};
    auto conversations = model::Conversation::collect_valid(*list);
    if (conversations.size() != 1) return {};
    return conversations[0].turns;
}

bool all_answered(const std::vector<model::AssistantTurn>& turns, std::size_t n) {
    return turns.size() == n &&
           std::all_of(turns.begin(), turns.end(), [](const auto& t) { return !t.answer.empty(); });
}

// The paperclip's centre on the screen: 56 points left of the send
// button's, the rightmost disc of the amber accent at full strength.
std::optional<std::pair<int, int>> paperclip_on_screen(const LiveDesktop& live) {
    const auto panel = live.shown_rect(kPanel);
    if (!panel) return std::nullopt;
    const Picture p{panel->width, panel->height, live.pixels(*panel)};
    if (p.rgb.size() != static_cast<std::size_t>(p.width) * p.height) return std::nullopt;
    int right = -1;
    for (int x = p.width - 1; x >= 0 && right < 0; --x)
        for (int y = 0; y < p.height; ++y)
            if (full_amber(p.at(x, y))) {
                right = x;
                break;
            }
    if (right < 0) return std::nullopt;
    int top = p.height, bottom = -1;
    for (int x = std::max(0, right - 22); x <= right; ++x)
        for (int y = 0; y < p.height; ++y)
            if (full_amber(p.at(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return std::pair{panel->x + right - 11 - 56, panel->y + (top + bottom) / 2};
}

// A question typed, then a picture added with the paperclip (the chooser a
// script that names it), then Return: the question is asked once. Escape
// closes the panel; opened again, its box is empty: Return sends nothing,
// and a follow-up typed then is asked once, with the picture again; undo
// and redo after it bring nothing back.
void ask_after_a_picture_then_escape(bool openbox) {
    RenewingAccount account;
    test::FakeAiService ai;
    ASSERT_TRUE(ai.running());
    ai.reply({200,
              {"data: {\"type\":\"start\"}\n\n", "data: {\"type\":\"delta\",\"text\":\"Here.\"}\n\n",
               "data: {\"type\":\"done\"}\n\n"}});
    LiveDesktop live(openbox);
    ASSERT_EQ(live.failure(), "");
    const fs::path picture = live.dir().path / "photo.png";
    ASSERT_NO_FATAL_FAILURE(write_green_picture(picture));
    const fs::path bin = live.dir().path / "bin";
    fs::create_directories(bin);
    desktop_test::write_script(bin / "zenity", "echo '" + picture.string() + "'\n");
    const char* path = std::getenv("PATH");
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"PYRVANE_ACCOUNT_URL", account.service.base()},
        {"PYRVANE_ACCOUNT_KEY", "anon-key"},
        {"PYRVANE_AI_URL", ai.base_url()},
        {"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
        {"DBUS_SESSION_BUS_ADDRESS", std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))}};
    auto harness = fixture::Harness::start(1);
    ASSERT_TRUE(harness.ok()) << harness.error().full_text();
    ASSERT_TRUE(live.start(env, {"--ask"}));
    std::optional<EmptyAsk> ask;
    ASSERT_NO_FATAL_FAILURE(find_empty_ask(live, **harness, ask));
    const std::string panel_window = std::to_string(live.shown(kPanel).front());
    ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), panel_window); }, 10s));

    live.xdotool({"type", "--delay", "15", "What is in it"});
    // Clicked again while the picture has not come (a click that came
    // while the panel still settled); the chooser adds it at most twice.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto at = paperclip_on_screen(live);
            if (!at) return false;
            live.click(at->first, at->second, 1);
            return wait_until([&] { return green_pixels(from_screen(live)) > 400; }, 5s);
        },
        40s))
        << live.log();
    live.xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return ai.asks().size() == 1; }, 20s)) << live.log();
    EXPECT_TRUE(has(ai.asks()[0].body, R"("question":"What is in it")")) << ai.asks()[0].body.substr(0, 200);
    ASSERT_TRUE(wait_until([&] { return all_answered(saved_turns(live), 1); }, 20s)) << live.log();

    live.xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return live.shown(kPanel).empty(); }, 10s)) << live.log();
    ASSERT_TRUE(live.start_again({"--ask"}));
    ASSERT_TRUE(wait_until([&] { return !live.shown(kPanel).empty(); }, 20s)) << live.log();
    const std::string reopened = std::to_string(live.shown(kPanel).front());
    ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), reopened); }, 10s));
    live.xdotool({"key", "Return"});
    EXPECT_FALSE(wait_until([&] { return ai.asks().size() > 1; }, 3s))
        << "asked again: " << ai.asks().back().body.substr(0, 200);

    live.xdotool({"type", "--delay", "15", "Where is it"});
    live.xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return has(ai.asks().back().body, R"("question":"Where is it")"); }, 20s))
        << live.log();
    ASSERT_TRUE(wait_until(
        [&] {
            return saved_turns(live).size() >= 2 && all_answered(saved_turns(live), saved_turns(live).size());
        },
        20s))
        << live.log();
    // Undo and redo over the emptied box bring nothing back, and the
    // program runs on.
    live.xdotool({"key", "ctrl+z", "ctrl+z", "ctrl+y", "ctrl+z"});
    live.xdotool({"key", "Return"});
    EXPECT_FALSE(wait_until([&] { return ai.asks().size() > 2; }, 3s));
    EXPECT_FALSE(live.shown(kPanel).empty()) << live.log();
    EXPECT_EQ(ai.asks().size(), 2u);
    EXPECT_EQ(saved_turns(live).size(), 2u);
}

TEST(DISABLED_DesktopLiveAskTwiceSession, AQuestionIsAskedOnceAlsoAfterEscape) {
    seed_refresh_token("seed-ref");
    if (HasFailure()) return;
    for (bool openbox : {false, true}) {
        SCOPED_TRACE(openbox ? "under openbox" : "without a window manager");
        ask_after_a_picture_then_escape(openbox);
    }
}

// [SECTION] Show me inside the session

constexpr const char* kOverlayPrefix = "Vesmark Pyrvane · Show me ";
// The box the AI marks on the captured picture, in picture pixels.
constexpr LiveRect kBox{100, 100, 80, 30};
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

void write_json(const fs::path& path, const std::string& text) {
    const fs::path temp = path.string() + ".tmp";
    { std::ofstream(temp) << text; }
    fs::rename(temp, path);
}

// The shown Show me overlays' titles.
std::vector<std::string> overlay_titles(const LiveDesktop& live) {
    std::vector<std::string> titles;
    std::istringstream ids(live.xdotool({"search", "--onlyvisible", "--name", "Show me "}));
    for (std::string id; ids >> id;) {
        std::string name = live.xdotool({"getwindowname", id});
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        if (name.rfind(kOverlayPrefix, 0) == 0) titles.push_back(name);
    }
    return titles;
}

// The ring's orange, (255, 149, 0), where it is drawn at full strength.
bool ring_orange(Rgb p) { return p.r >= 245 && p.g >= 135 && p.g <= 163 && p.b <= 30; }

struct OrangeCount {
    int near = 0, far = 0;
};

// Where a box on a picture of `size` lands on the whole screen.
LiveRect on_screen(const LiveRect& box, std::pair<int, int> size) {
    auto across = [&](int v) { return v * kScreenWidth / size.first; };
    auto down = [&](int v) { return v * kScreenHeight / size.second; };
    return {across(box.x), down(box.y), across(box.width), down(box.height)};
}

// The picture size a Show me request gives in its "imageSize"; none when absent.
std::optional<std::pair<int, int>> image_size(const std::string& body) {
    const std::string key = R"("imageSize":[)";
    const auto at = body.find(key);
    int width = 0, height = 0;
    if (at == std::string::npos ||
        std::sscanf(body.c_str() + at + key.size(), "%d,%d", &width, &height) != 2 || width <= 0 ||
        height <= 0)
        return std::nullopt;
    return std::pair{width, height};
}

// The orange pixels of the whole screen: within 40 points of what the
// overlay draws for the target (its ring, arrow and step label, at either
// end of the pulse) or further away.
OrangeCount orange_pixels(const LiveDesktop& live, const LiveRect& target, float scale) {
    const os::DisplayRect display{0, 0, static_cast<float>(kScreenWidth), static_cast<float>(kScreenHeight)};
    const app::windows::Rect box{static_cast<float>(target.x), static_cast<float>(target.y),
                                 static_cast<float>(target.x1()), static_cast<float>(target.y1())};
    std::vector<app::windows::Rect> drawn;
    for (float pulse : {0.0f, 1.0f}) {
        const auto ring = app::show::ring_rect(display, scale, box, pulse);
        drawn.push_back(ring.ring.grown(40));
        drawn.push_back(ring.label.grown(40));
        drawn.push_back(
            app::windows::Rect{std::min(ring.tip.x, ring.tail.x), std::min(ring.tip.y, ring.tail.y),
                               std::max(ring.tip.x, ring.tail.x), std::max(ring.tip.y, ring.tail.y)}
                .grown(40));
    }
    const LiveRect screen{0, 0, kScreenWidth, kScreenHeight};
    const auto rgb = live.pixels(screen);
    OrangeCount c;
    if (rgb.size() != static_cast<std::size_t>(kScreenWidth) * kScreenHeight) return c;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            if (!ring_orange(rgb[static_cast<std::size_t>(y) * screen.width + x])) continue;
            const app::windows::Point at{static_cast<float>(x), static_cast<float>(y)};
            const bool near =
                std::any_of(drawn.begin(), drawn.end(), [&](const auto& r) { return r.contains(at); });
            ++(near ? c.near : c.far);
        }
    return c;
}

// The picture a Show me ask sent: its "image", base64 JPEG, decoded.
std::optional<assets::Image> sent_picture(const std::string& body) {
    auto parsed = pv::json::parse(body);
    const pv::json::Value* image = parsed.ok() ? parsed->find("image") : nullptr;
    if (image == nullptr || !image->is_string()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    unsigned bits = 0, held = 0;
    for (char ch : image->as_string()) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = ch == '=' || ch == '\0' ? nullptr : std::strchr(alphabet, ch);
        if (at == nullptr) continue;
        held = held << 6 | static_cast<unsigned>(at - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(held >> bits));
            held &= (1u << bits) - 1;
        }
    }
    auto decoded = assets::decode_picture(bytes);
    if (!decoded.ok()) return std::nullopt;
    return std::move(*decoded);
}

// The pixels of a sent picture inside the panel's rectangle on the screen,
// less a 16-pixel rim (the JPEG keeps colour per 16 x 16 block, so the
// screen around bleeds that far in), that are not the flat grey Pyrvane's
// own windows become; -1 when none lie inside.
int panel_pixels_not_grey(const assets::Image& picture, const LiveRect& panel) {
    const double k = double(picture.width) / kScreenWidth;
    int inside = 0, other = 0;
    for (int y = int(panel.y * k) + 16; y < int(panel.y1() * k) - 16; ++y)
        for (int x = int(panel.x * k) + 16; x < int(panel.x1() * k) - 16; ++x) {
            if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) continue;
            const std::uint8_t* p = picture.pixel(x, y);
            ++inside;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(p[c]) - int(os::kLeftOutGrey)) > 4) {
                    ++other;
                    break;
                }
            }
        }
    return inside == 0 ? -1 : other;
}

// The part of the screen the panel held both before and after a capture.
LiveRect overlap(const LiveRect& a, const LiveRect& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return {x, y, std::max(0, std::min(a.x1(), b.x1()) - x), std::max(0, std::min(a.y1(), b.y1()) - y)};
}

TEST(DISABLED_DesktopLiveShowMeSession, TheRingOfAMarkedBoxAndAClickOnIt) {
    seed_refresh_token("seed-ref");
    RenewingAccount account;
    test::FakeAiService ai;
    ASSERT_TRUE(ai.running());
    ai.reply({200,
              {"data: {\"type\":\"start\"}\n\n", "data: {\"type\":\"delta\",\"text\":\"Click Save.\"}\n\n",
               "data: {\"type\":\"done\",\"guidance\":{\"kind\":\"target\",\"box\":[100,100,80,30]}}\n\n"}});

    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    // One window of another program, with its Save button.
    const fs::path windows = live.dir().path / "windows.json";
    const fs::path elements = live.dir().path / "elements.json";
    write_json(windows, R"({"windows":[{"pid":500,"window_id":7,"app_name":"App","title":"T",)"
                        R"("bounds":{"x":0,"y":0,"width":800,"height":600},"z_index":1,)"
                        R"("is_on_screen":true,"layer":0}]})");
    write_json(elements, R"({"7":[{"role":"AXButton","label":"Save",)"
                         R"("frame":{"x":100,"y":100,"width":80,"height":30}}]})");
    live.set_state_file(R"({"prefs":{"welcomed":true,"computer_use":true}})");
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"PYRVANE_ACCOUNT_URL", account.service.base()},
        {"PYRVANE_ACCOUNT_KEY", "anon-key"},
        {"PYRVANE_AI_URL", ai.base_url()},
        {"PYRVANE_CUA_BIN", std::string(PV_FAKE_CUA_DRIVER_BIN)},
        {"PV_FAKE_CUA_WINDOWS", windows.string()},
        {"PV_FAKE_CUA_ELEMENTS", elements.string()},
        {"NODE_PATH", std::string(std::getenv("NODE_PATH"))},
        {"DBUS_SESSION_BUS_ADDRESS", std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))}};
    auto harness = fixture::Harness::start(1);
    ASSERT_TRUE(harness.ok()) << harness.error().full_text();

    ASSERT_TRUE(live.start(env, {"--ask"}));
    std::optional<EmptyAsk> ask;
    ASSERT_NO_FATAL_FAILURE(find_empty_ask(live, **harness, ask));
    auto at = [&](const ImRect& r) { return ask->centre(r); };

    // The example puts its text into the input box; "Show me" starts the guide.
    const auto example = ask->drawn.last_button(kQuestion);
    const auto show_me = ask->drawn.last_button("Show me");
    ASSERT_TRUE(example && show_me);
    const auto ask_panel = live.shown_rect(kPanel);
    ASSERT_TRUE(ask_panel);

    ASSERT_TRUE(wait_until(
        [&] {
            live.click(at(*example).first, at(*example).second, 1);
            live.click(at(*show_me).first, at(*show_me).second, 1);
            return wait_until([&] { return has(live.log(), "-> Some(ShowMe)"); }, 3s);
        },
        30s))
        << live.log();
    std::vector<std::string> shown;
    ASSERT_TRUE(wait_until([&] { return !(shown = overlay_titles(live)).empty(); }, 60s)) << live.log();
    ASSERT_EQ(shown.size(), 1u);
    const std::string first = shown[0];
    EXPECT_GT(first.size(), std::string(kOverlayPrefix).size()) << first;
    ASSERT_FALSE(ai.asks().empty());
    EXPECT_TRUE(has(ai.asks().back().body, R"("mode":"show")")) << ai.asks().back().body;
    const auto picture = image_size(ai.asks().back().body);
    ASSERT_TRUE(picture) << ai.asks().back().body.substr(0, 300);
    const LiveRect target = on_screen(kBox, *picture);

    // The guide panel was on the screen when the picture was taken; the
    // picture holds one flat grey where it was.
    const auto guide_panel = live.shown_rect(kPanel);
    ASSERT_TRUE(guide_panel);
    const LiveRect panel = overlap(*ask_panel, *guide_panel);
    const auto first_picture = sent_picture(ai.asks().back().body);
    ASSERT_TRUE(first_picture);
    EXPECT_EQ(panel_pixels_not_grey(*first_picture, panel), 0);

    // The ring around the marked box, nothing orange far from it.
    OrangeCount orange;
    EXPECT_TRUE(wait_until(
        [&] {
            orange = orange_pixels(live, target, static_cast<float>(picture->first) / kScreenWidth);
            return orange.near > 40 && orange.far == 0;
        },
        20s))
        << orange.near << " near, " << orange.far << " far\n"
        << live.log();

    // A click in the box: the overlay goes, the engine captures again and
    // the next overlay shows a new capture.
    live.click(target.x + target.width / 2, target.y + target.height / 2, 1);
    std::vector<std::string> next;
    EXPECT_TRUE(wait_until(
        [&] {
            next = overlay_titles(live);
            return next.empty() || next[0] != first;
        },
        20s))
        << live.log();
    EXPECT_TRUE(wait_until(
        [&] {
            next = overlay_titles(live);
            return next.size() == 1 && next[0] != first;
        },
        40s))
        << live.log();
    // The next look's picture leaves the panel out as well.
    ASSERT_GE(ai.asks().size(), 2u);
    const auto next_picture = sent_picture(ai.asks().back().body);
    ASSERT_TRUE(next_picture);
    EXPECT_EQ(panel_pixels_not_grey(*next_picture, panel), 0);
}

}  // namespace
