// The Vesmark Desktop card: its state table, the illustration's dashes and
// kept state, the button clicks on a headless context, and scenes drawn
// through the offscreen render harness for every state, both forms and
// reduced motion.
#include "ui/cards/vesmark_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/json/reader.h"
#include "fixture/harness.h"
#include "model/display.h"
#include "support.h"
#include "ui/a11y_nodes.h"
#include "ui/panel/panel_body.h"
#include "ui/panel/panel_screens.h"

namespace {

using Link = std::optional<model::VesmarkLink>;

// Builds a link record from a status word. Agent count, message, pairing code and paired flag
// default to empty or zero.
Link link_of(std::string status, std::uint32_t agents = 0, std::optional<std::string> message = std::nullopt,
             std::optional<std::string> code = std::nullopt, bool paired = false) {
    model::VesmarkLink l;
    l.status = std::move(status);
    l.agent_count = agents;
    l.message = std::move(message);
    l.pairing_code = std::move(code);
    l.paired = paired;
    return l;
}

// The status line shared by every state that reads as not installed.
const std::string kNotInstalledLine = "Vesmark Desktop isn't on this computer yet. Get it from vesmark.com.";

// One expected outcome: chip text, status line, button label, and the kind name of the action a
// click appends.
struct StateRow {
    const char* name;
    Link link;
    const char* chip;
    std::string line;
    const char* button;
    const char* action;
};

// An absent record, notInstalled, revoked, and any unmatched word all read as not installed;
// matching is case-sensitive, so "Connected" falls through. Agent counts pick "agent" for 1 and
// "agents" otherwise. An error adds its message after a colon, or ends with a full stop when there
// is none.
std::vector<StateRow> state_rows() {
    return {
        {"no record", std::nullopt, "Not installed", kNotInstalledLine, "Get Vesmark", "OpenVesmarkSite"},
        {"notInstalled", link_of("notInstalled"), "Not installed", kNotInstalledLine, "Get Vesmark",
         "OpenVesmarkSite"},
        {"revoked", link_of("revoked"), "Not installed", kNotInstalledLine, "Get Vesmark", "OpenVesmarkSite"},
        {"case differs", link_of("Connected", 2), "Not installed", kNotInstalledLine, "Get Vesmark",
         "OpenVesmarkSite"},
        {"connected 0", link_of("connected", 0), "Connected",
         "Connected: 0 agents from Vesmark. Open on one shows it on the canvas.", "Disconnect",
         "ForgetVesmark"},
        {"connected 1", link_of("connected", 1), "Connected",
         "Connected: 1 agent from Vesmark. Open on one shows it on the canvas.", "Disconnect",
         "ForgetVesmark"},
        {"connected 2", link_of("connected", 2), "Connected",
         "Connected: 2 agents from Vesmark. Open on one shows it on the canvas.", "Disconnect",
         "ForgetVesmark"},
        {"pairing", link_of("pairing", 0, std::nullopt, "123456"), "Pairing",
         "Waiting for you to allow Pyrvane in Vesmark…", "Cancel", "CancelVesmarkPair"},
        {"readOnly", link_of("readOnly"), "Read-only",
         "Vesmark is running. Click Connect, then allow Pyrvane in Vesmark and check the 6-digit code "
         "matches.",
         "Connect", "PairVesmark"},
        {"error with message", link_of("error", 0, "port closed"), "Problem",
         "Couldn't talk to Vesmark: port closed", "Connect", "PairVesmark"},
        {"error without message", link_of("error"), "Problem", "Couldn't talk to Vesmark.", "Connect",
         "PairVesmark"},
        {"notRunning", link_of("notRunning"), "Not running", "Open Vesmark Desktop, then connect from here.",
         "Open Vesmark", "OpenVesmarkDesktop"},
    };
}

TEST(LinkState, ByStatusWord) {
    for (const StateRow& row : state_rows()) {
        SCOPED_TRACE(row.name);
        const ui::cards::LinkState s = ui::cards::link_state(row.link);
        EXPECT_EQ(s.chip, row.chip);
        EXPECT_EQ(s.status_line, row.line);
        EXPECT_EQ(s.button, row.button);
        EXPECT_EQ(app::kind_name(s.action), row.action);
        // Only the Disconnect button carries a tooltip.
        EXPECT_EQ(!s.button_tip.empty(), std::string_view(row.button) == "Disconnect");
    }
}

TEST(LinkState, SiteDomainAndAddressAgree) {
    // The address is the site domain behind an https scheme, and the not-installed line names the
    // same domain.
    EXPECT_EQ(model::vesmark_site_address(), "https://" + std::string(model::kVesmarkSiteDomain));
    EXPECT_NE(ui::cards::link_state(std::nullopt).status_line.find(model::kVesmarkSiteDomain),
              std::string::npos);
}

// link_dashes returns [from, to) pairs between start and end, with dashes repeating every dash + 5
// points, clipped at both ends. With start 10, offset -4 and dash 3, the first dash 6..9 lies
// wholly before the line and is dropped, and the dash that would start at 30 begins at the end and
// is dropped.
TEST(LinkDashes, ClippedAtBothEnds) {
    using Dashes = std::vector<std::pair<float, float>>;
    struct Row {
        const char* name;
        float start, end, dash, offset;
        Dashes want;
    };
    // Dash 6 repeats every 11 points, so the second dash is 11..17 and the third would start at
    // 22, past the end of 18.
    const Row rows[] = {
        {"still, short dashes", 0, 20, 3, 0, {{0, 3}, {8, 11}, {16, 19}}},
        {"last dash cut at the end", 0, 18, 6, 0, {{0, 6}, {11, 17}}},
        {"end inside a gap", 0, 9, 3, 0, {{0, 3}, {8, 9}}},
        {"first dash starts before the line", 10, 30, 6, -4, {{10, 12}, {17, 23}, {28, 30}}},
        {"first dash wholly before the line", 10, 30, 3, -4, {{14, 17}, {22, 25}}},
        {"line shorter than a dash", 0, 2, 6, 0, {{0, 2}}},
        {"no line", 5, 5, 3, 0, {}},
        {"backwards line", 5, 1, 3, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ui::cards::link_dashes(row.start, row.end, row.dash, row.offset), row.want);
    }
}

TEST(LinkDashes, OffsetMarchesOnlyWhilePairedRecently) {
    // 1 January 2001 plus 1 s: 24 points, 24 mod 11 = 2.
    const double t2001 = 978307200000.0;
    struct Row {
        const char* name;
        bool paired, reduce;
        double now, changed;
        float want;
    };
    // The change time only decides whether the dashes march at all: they march while now minus
    // changed is under 4000 ms. At exactly 4000, when unpaired, or with reduced motion, the offset
    // is 0.
    const Row rows[] = {
        {"just paired", true, false, t2001 + 1000, t2001, -2},
        {"half a second later", true, false, t2001 + 1500, t2001, -3},                  // 36 mod 11
        {"just before four seconds", true, false, t2001 + 3999, t2001 + 0.5, -7.976f},  // 95.976 mod 11
        {"not paired", false, false, t2001 + 1000, t2001, 0},
        {"reduced motion", true, true, t2001 + 1000, t2001, 0},
        {"four seconds on", true, false, t2001 + 4000, t2001, 0},
        {"before 2001", true, false, t2001 - 1000, t2001 - 2000, -9},  // -24 mod 11, taken in 0 .. 11
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(ui::cards::dash_offset(row.paired, row.reduce, row.now, row.changed), row.want, 1e-3);
    }
}

TEST(LinkKeptState, RecordsEachChange) {
    model::UiState ui;
    // The first call stamps its time even though the flag is false.
    ui::cards::note_paired(ui, false, 100);
    EXPECT_EQ(ui.link_paired_seen, false);
    EXPECT_EQ(ui.link_paired_changed_at, 100);
    ui::cards::note_paired(ui, false, 200);
    // The same flag again leaves the change time alone.
    EXPECT_EQ(ui.link_paired_changed_at, 100);
    ui::cards::note_paired(ui, true, 300);
    EXPECT_EQ(ui.link_paired_seen, true);
    EXPECT_EQ(ui.link_paired_changed_at, 300);
}

// Clicking the button on a headless context appends the state's action.
TEST(LinkCard, ButtonAppendsTheStateAction) {
    // Each state gets a fresh headless context, model and action list.
    for (const StateRow& row : state_rows()) {
        SCOPED_TRACE(row.name);
        ui_test::Headless gui({380, 600});
        model::Model m;
        m.vesmark = row.link;
        model::Inputs inputs;
        model::UiState state;
        std::vector<app::Action> actions;
        assets::Assets images;
        auto draw = [&] {
            ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
            ui::vesmark_desktop_card(ctx, true);
        };
        gui.settle(draw);
        // Drawing with no input appends nothing.
        ASSERT_TRUE(actions.empty());
        // Keeps the last node with the button role in the accessibility tree.
        const a11y::Node* button = nullptr;
        for (const auto& n : gui.accessibility().nodes())
            if (n.role == a11y::Role::Button) button = &n;
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->label, row.button);
        const ImVec2 at = button->rect.GetCenter();
        // Move, press and release at the centre: one click, which must append exactly one action.
        gui.frame(draw, {at, false});
        gui.frame(draw, {at, true});
        gui.frame(draw, {at, false});
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(app::kind_name(actions[0]), row.action);
    }
}

using Drawn = ui_test::A11yNode;

// Renders the card through the offscreen harness, which needs a display. The test is skipped when
// none can be started.
class LinkScene : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
        auto h = fixture::Harness::start(1);
        ASSERT_TRUE(h.ok()) << h.error().full_text();
        harness = std::move(*h);
    }
    // Draws the card at (16, 16) with the item width stopping 16 short of the right edge, at clock
    // now_ms. Actions are cleared in each frame, so only the last frame's actions remain. Keeps
    // the image and the flattened accessibility tree.
    void render(bool panel_form, double now_ms = 1.7e12, bool reduce_motion = false) {
        fixture::RenderRequest req;
        req.size = ImVec2(380, 600);
        auto out = harness->render(req, [&](fixture::FrameContext& fc) {
            actions.clear();
            ui::ScreenContext ctx{m, inputs, state, actions, fc.assets, {"/home/u", now_ms, reduce_motion}};
            ImGui::SetCursorPos(ImVec2(16, 16));
            ImGui::PushItemWidth(-16);
            ui::vesmark_desktop_card(ctx, panel_form);
            ImGui::PopItemWidth();
        });
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        image = std::move(out->image);
        nodes.clear();
        auto tree = pv::json::parse(out->accessibility);
        ASSERT_TRUE(tree.ok());
        ui_test::flatten_a11y(*tree, nodes);
    }
    int count(std::string_view label) const {
        int n = 0;
        for (const auto& d : nodes) n += d.label == label ? 1 : 0;
        return n;
    }
    const Drawn* find(std::string_view label) const {
        for (const auto& d : nodes)
            if (d.label == label) return &d;
        return nullptr;
    }

    std::unique_ptr<fixture::Harness> harness;
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Image image;
    std::vector<Drawn> nodes;
};

constexpr std::string_view kIntroStart = "Vesmark Desktop is Vesmark's app";
constexpr std::string_view kIllustration = "Vesmark Desktop linked to Pyrvane";

// rfind with position 0 matches only at the start, so this is a prefix test.
bool has_prefix(const std::vector<Drawn>& nodes, std::string_view prefix) {
    for (const auto& d : nodes)
        if (d.label.rfind(prefix, 0) == 0) return true;
    return false;
}

// In both forms, every state shows the title, chip, line and button. The illustration and intro
// appear only in the full form, and the allow prompt only when a pairing code is set.
TEST_F(LinkScene, EveryStateInBothForms) {
    for (const StateRow& row : state_rows()) {
        for (bool panel : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (panel ? " panel" : " full"));
            m.vesmark = row.link;
            render(panel);
            EXPECT_NE(find("Vesmark Desktop"), nullptr);
            EXPECT_NE(find(row.chip), nullptr);
            EXPECT_NE(find(row.line), nullptr);
            EXPECT_NE(find(row.button), nullptr);
            EXPECT_EQ(find(kIllustration) != nullptr, !panel);
            EXPECT_EQ(has_prefix(nodes, kIntroStart), !panel);
            EXPECT_EQ(find("Allow Pyrvane in Vesmark") != nullptr, row.link && row.link->pairing_code);
            EXPECT_TRUE(actions.empty());
        }
    }
}

TEST_F(LinkScene, PairingCodeShowsInAmberWhateverTheState) {
    // A pairing code shows beside the prompt for any status word, including one the card does not
    // know.
    for (const char* status : {"pairing", "connected", "error", "somethingElse"}) {
        SCOPED_TRACE(status);
        m.vesmark = link_of(status, 1, std::nullopt, "482913");
        render(true);
        const Drawn* allow = find("Allow Pyrvane in Vesmark");
        const Drawn* code = find("482913");
        ASSERT_TRUE(allow && code);
        EXPECT_NE(find("Check Vesmark shows this code:"), nullptr);
        // The code sits right of the instructions, on the same row.
        EXPECT_GT(code->rect.Min.x, allow->rect.Max.x);
        // Allows 20 points of slack between the rows of the prompt and the code.
        EXPECT_LT(code->rect.Min.y, allow->rect.Max.y + 20);
        // The code is drawn in amber, inside an amber-tinted frame.
        bool amber_text = false;
        for (int y = static_cast<int>(code->rect.Min.y); y < static_cast<int>(code->rect.Max.y); ++y)
            for (int x = static_cast<int>(code->rect.Min.x); x < static_cast<int>(code->rect.Max.x); ++x) {
                const std::uint8_t* p = image.pixel(x, y);
                // A pixel counts as amber when red clearly leads green and both clearly lead blue.
                // One such pixel is enough.
                amber_text = amber_text || (p[0] > p[2] + 90 && p[1] > p[2] + 50 && p[0] > p[1] + 20);
            }
        EXPECT_TRUE(amber_text);
        // Samples 20 points left of and 5 above the prompt, inside the tinted frame, where red
        // must lead blue.
        const std::uint8_t* frame =
            image.pixel(static_cast<int>(allow->rect.Min.x) - 20, static_cast<int>(allow->rect.Min.y) - 5);
        EXPECT_GT(frame[0], frame[2] + 4);
    }
}

TEST_F(LinkScene, ErrorMessageShowsTwiceTheSecondInRed) {
    m.vesmark = link_of("error", 0, "refused");
    render(true);
    EXPECT_NE(find("Couldn't talk to Vesmark: refused"), nullptr);
    // Besides the status line, the message gets a node of its own, which is checked for red.
    const Drawn* red = find("refused");
    ASSERT_NE(red, nullptr);
    bool reddish = false;
    for (int y = static_cast<int>(red->rect.Min.y); y < static_cast<int>(red->rect.Max.y); ++y)
        for (int x = static_cast<int>(red->rect.Min.x); x < static_cast<int>(red->rect.Max.x); ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            // A pixel counts as red when red leads both other channels by more than 60.
            reddish = reddish || (p[0] > p[1] + 60 && p[0] > p[2] + 60);
        }
    EXPECT_TRUE(reddish);
    // A message in another state shows once, in red only.
    m.vesmark = link_of("readOnly", 0, "Allow it in Vesmark");
    render(true);
    // In readOnly the status line does not include the message, so it appears only once.
    EXPECT_EQ(count("Allow it in Vesmark"), 1);
}

TEST_F(LinkScene, PanelFormKeepsNoState) {
    m.vesmark = link_of("connected", 2, std::nullopt, std::nullopt, true);
    render(true);
    // The panel form does not record the paired flag.
    EXPECT_FALSE(state.link_paired_seen);
    render(false, 5000);
    // The full form records the flag and stamps the render's clock, 5000.
    EXPECT_EQ(state.link_paired_seen, true);
    EXPECT_EQ(state.link_paired_changed_at, 5000);
}

TEST_F(LinkScene, FullFormMarchesOnlyWithMotion) {
    m.vesmark = link_of("connected", 2, std::nullopt, std::nullopt, true);
    const double t0 = 1.7e12;
    struct Row {
        const char* name;
        bool reduce;
        double second;  // the second frame's clock; the kept change time is t0
        bool same;
    };
    // Frames are 125 ms apart, which is 3 points of march at 24 points per second. Reduced motion,
    // or 5000 ms past the change, leaves the two images identical.
    const Row rows[] = {
        {"reduced motion", true, t0 + 1000 + 125, true},
        {"marching", false, t0 + 1000 + 125, false},  // 3 points on: the dashes moved
        {"after four seconds", false, t0 + 5000 + 125, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Resets the kept state so the first render stamps the change at t0.
        state = {};
        render(false, t0, row.reduce);  // sees the flag first: the change time is t0
        const double first = row.second - 125;
        render(false, first, row.reduce);
        const assets::Image a = image;
        render(false, row.second, row.reduce);
        EXPECT_EQ(a.rgba == image.rgba, row.same);
        // Later renders see the same flag, so the change time stays t0.
        EXPECT_EQ(state.link_paired_changed_at, t0);
    }
}

// The panel's Vesmark view hosts the section header and the card's panel form.
TEST_F(LinkScene, PanelVesmarkViewHostsThem) {
    // The panel body for this view, with the engine ready and a link that is not running. It must
    // show the section text and the card's panel form, with no illustration and no kept state.
    m.panel = model::View::Vesmark;
    m.engine.state = model::EngineHealth::State::Ready;
    m.vesmark = link_of("notRunning");
    fixture::RenderRequest req;
    req.size = ImVec2(380, 700);
    auto out = harness->render(req, [&](fixture::FrameContext& fc) {
        ui::ScreenContext ctx{m, inputs, state, actions, fc.assets, {"/home/u", 1.7e12, false}};
        ui::panel_body(ctx, 380, 600, ui::desktop_panel_screens());
    });
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    auto tree = pv::json::parse(out->accessibility);
    ASSERT_TRUE(tree.ok());
    nodes.clear();
    ui_test::flatten_a11y(*tree, nodes);
    EXPECT_NE(
        find("Optional. Sign in for Ask and Point & Ask answers; connect Vesmark Desktop to see its agents "
             "here."),
        nullptr);
    EXPECT_NE(find("Not running"), nullptr);
    EXPECT_NE(find("Open Vesmark"), nullptr);
    EXPECT_EQ(find(kIllustration), nullptr);
    EXPECT_FALSE(state.link_paired_seen);
}

}  // namespace
