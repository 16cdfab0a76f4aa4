// The Show me view of the panel: the phase texts and the buttons each phase
// enables, the labels, the fallback card, the captured picture with the
// target's box, bad input, and the picture drawn through the render harness.
#include <gtest/gtest.h>

#include <array>

#include "common/json/reader.h"
#include "fixture/harness.h"
#include "support.h"
#include "ui/a11y_nodes.h"
#include "ui/input/frame_input.h"
#include "ui/show_me/guide_panel.h"
#include "ui/show_me/target_box.h"

namespace {

using pv::json::Value;

// Records each texture name the panel asks for, in order, and hands back an id equal to the count
// so far, so the first texture gets id 1 and the second id 2; tests count creations through names.
class CountingSink final : public assets::TextureSink {
public:
    assets::Texture create(std::string_view name, const assets::Image& img) override {
        names.emplace_back(name);
        return {reinterpret_cast<ImTextureID>(names.size()), img.width, img.height};
    }
    std::vector<std::string> names;
};

// Parses test JSON; a parse error fails the test without stopping it and yields a default Value,
// so the panel still draws with an empty guide state.
Value state(std::string_view json) {
    auto v = pv::json::parse(json);
    EXPECT_TRUE(v.ok()) << json;
    return v.ok() ? *v : Value();
}

// A w x h picture of one colour.
std::vector<std::uint8_t> pixels(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb) {
    // Four bytes per pixel, RGBA with alpha 255, row after row; a 2 x 2 picture gives 16 bytes.
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), {rgb[0], rgb[1], rgb[2], 255});
    return out;
}

// Owns everything a ScreenContext refers to, so those references stay valid across frames; the
// headless surface is 380 x 900 points.
struct Guide {
    ui_test::Headless gui{{380, 900}};
    model::Model m;
    model::Inputs inputs;
    model::UiState ui;
    std::vector<app::Action> actions;
    assets::Assets images;
    CountingSink sink;
    input::FrameInput keys;
    std::vector<std::uint8_t> rgba;
    std::optional<ui::CapturedPicture> picture;

    // Textures the panel makes go to sink, and keys becomes the frame input that panel code reads;
    // the destructor unregisters it so no later test reads a destroyed object.
    Guide() {
        images.sink = &sink;
        input::set_current(&keys);
    }
    ~Guide() { input::set_current(nullptr); }

    // Fills rgba with one blue colour and describes it as a w x h picture; tests raise version to
    // present a new picture of the same size.
    void set_picture(std::uint32_t w, std::uint32_t h, std::uint64_t version = 1) {
        rgba = pixels(w, h, {20, 90, 200});
        picture = ui::CapturedPicture{rgba, w, h, version};
    }
    // Resets the frame input, then runs one headless frame that draws only the guide panel; the
    // context is rebuilt each frame, so changes to m or picture between frames take effect.
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame(
            [&] {
                ui::ScreenContext ctx{m, inputs, ui, actions, images, {}, picture};
                ui::show::guide_panel(ctx);
            },
            in);
    }
    // A fixed four frames, unlike Headless::settle which can stop after two, so fonts asked for in
    // early frames are baked and the layout has settled before nodes are read.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // Exact-label search over the nodes recorded in the last frame; returns the first match or
    // nullptr.
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    // Hover, press and release at the node's centre over three frames; ASSERT_NE returns from this
    // helper early, with the test marked failed, when the label is absent.
    void click(std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    // Collects the button word of each ShowMeButton action in push order, skipping every other
    // action kind.
    std::vector<std::string> words() const {
        std::vector<std::string> out;
        for (const app::Action& a : actions)
            if (auto* b = std::get_if<app::Action::ShowMeButton>(&a.v)) out.push_back(b->button);
        return out;
    }
};

// With no guide state set, m.guide is default: the panel shows its title and the start hint, and
// none of Next, Look again or Stop exist.
TEST(ShowMeGuide, WithoutStateOnlyTheStartHint) {
    Guide g;
    g.settle();
    EXPECT_NE(g.node("Show me"), nullptr);
    EXPECT_NE(g.node("Start from Ask Pyrvane or Point & Ask."), nullptr);
    for (const char* button : {"Next", "Look again", "Stop"}) EXPECT_EQ(g.node(button), nullptr) << button;
}

// The cases show that a missing or non-string phase reads as looking, that live must be the
// boolean true to get the live text, and that an unknown phase word gets the captured-screen text
// with only Look again enabled.
TEST(ShowMeGuide, PhaseTextAndTheButtonsItEnables) {
    struct Case {
        const char* state;
        const char* text;
        bool next, again;  // Stop is always enabled
    };
    const Case cases[] = {
        {R"({})", "Looking at the screen…", false, false},
        {R"({"phase":7})", "Looking at the screen…", false, false},
        {R"({"phase":"looking"})", "Looking at the screen…", false, false},
        {R"({"phase":"asking"})", "Finding the control…", false, false},
        {R"({"phase":"showing","live":true})", "Follow the orange ring on your screen.", true, true},
        {R"({"phase":"showing","live":false})", "On the captured screen:", true, true},
        {R"({"phase":"showing","live":"yes"})", "On the captured screen:", true, true},
        {R"({"phase":"changed"})", "The screen changed — looking again…", false, true},
        {R"({"phase":"notVisible"})", "I couldn't locate it in this view.", true, true},
        {R"({"phase":"failed"})", "Couldn't finish this look.", false, true},
        {R"({"phase":"finished"})", "The guide is finished.", false, true},
        {R"({"phase":"ended"})", "The guide has stopped.", false, true},
        {R"({"phase":"somethingNew"})", "On the captured screen:", false, true},
    };
    // A fresh Guide per case, so no state or texture from an earlier case carries over.
    for (const Case& c : cases) {
        Guide g;
        g.m.guide = state(c.state);
        g.settle();
        EXPECT_NE(g.node(c.text), nullptr) << c.state;
        const a11y::Node* next = g.node("Next");
        const a11y::Node* again = g.node("Look again");
        const a11y::Node* stop = g.node("Stop");
        // ASSERT ends the whole test at the first case missing any button, since the checks below
        // dereference all three.
        ASSERT_TRUE(next && again && stop) << c.state;
        EXPECT_EQ(next->enabled, c.next) << c.state;
        EXPECT_EQ(again->enabled, c.again) << c.state;
        EXPECT_TRUE(stop->enabled) << c.state;
    }
}

// notVisible enables all three buttons, so each click pushes its word in click order.
TEST(ShowMeGuide, ClicksPushTheirWordsAndDisabledButtonsNothing) {
    Guide g;
    g.m.guide = state(R"({"phase":"notVisible"})");
    g.settle();
    for (const char* button : {"Next", "Look again", "Stop"}) g.click(button);
    EXPECT_EQ(g.words(), (std::vector<std::string>{"next", "again", "stop"}));

    // In the looking phase Next and Look again are disabled, so clicking them pushes nothing,
    // while Stop still works.
    Guide looking;
    looking.m.guide = state(R"({"phase":"looking"})");
    looking.settle();
    looking.click("Next");
    looking.click("Look again");
    EXPECT_TRUE(looking.actions.empty());
    looking.click("Stop");
    EXPECT_EQ(looking.words(), (std::vector<std::string>{"stop"}));
}

// Every label field is drawn, and via gets the prefix via in front of its value.
TEST(ShowMeGuide, LabelsInOrderAndTheViaLine) {
    Guide g;
    g.m.guide = state(R"({"question":"Where is Save?","phase":"failed","overlayNote":"A note.",
                          "message":"It broke.","instruction":"Click Save.","via":"OpenAI"})");
    g.settle();
    std::vector<float> tops;
    for (const char* label : {"Where is Save?", "Couldn't finish this look.", "A note.", "It broke.",
                              "Click Save.", "via OpenAI", "Stop"}) {
        const a11y::Node* n = g.node(label);
        ASSERT_NE(n, nullptr) << label;
        tops.push_back(n->rect.Min.y);
    }
    // Strictly rising tops: each label starts below the one before, so none share a row and the
    // order is fixed.
    for (std::size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]) << i;
    // The privacy notice shows alongside the other labels.
    EXPECT_NE(
        g.node("Each look sends a full-screen picture to Vesmark. Pyrvane's windows are left out. Pyrvane "
               "points; it never clicks or types."),
        nullptr);
}

// fix must be one of the known words to get a card; an unknown word or a number gives none, and
// each known word shows just its own button, with Open Settings absent in every case here.
TEST(ShowMeGuide, FallbackCardOnlyForAFixThatReads) {
    struct Case {
        const char* fix;
        const char* button;  // none: no card
    };
    for (const Case& c :
         {Case{R"("useVesmark")", "Ask Vesmark's AI instead"}, Case{R"("editKey")", "Edit key"},
          Case{R"("useSomethingElse")", nullptr}, Case{"3", nullptr}}) {
        Guide g;
        // The fix text is spliced in raw, so "3" yields a JSON number rather than a string.
        g.m.guide = state(std::string(R"({"phase":"failed","fix":)") + c.fix + "}");
        g.settle();
        for (const char* caption : {"Ask Vesmark's AI instead", "Edit key", "Open Settings"}) {
            const bool want = c.button != nullptr && std::string_view(caption) == c.button;
            EXPECT_EQ(g.node(caption) != nullptr, want) << c.fix << " " << caption;
        }
    }
    // Clicking the card's button pushes exactly one action, of the retry kind checked below.
    Guide g;
    g.m.guide = state(R"({"phase":"failed","fix":"useVesmark"})");
    g.settle();
    g.click("Ask Vesmark's AI instead");
    ASSERT_EQ(g.actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<app::Action::RetryShowMeWithVesmarkAi>(g.actions[0].v));
}

// The box's label is Step followed by step, which must be a non-negative whole number: negative,
// fractional, string or missing values give 1, while 0 stays 0. The box needs target.image to be
// exactly four numbers; the picture itself shows in showing and notVisible, live or not, and not
// in looking or failed.
TEST(ShowMeGuide, PictureWithTheBoxAtTheDrawnScale) {
    struct Case {
        const char* state;
        bool picture;
        const char* step;  // the box's label; none: no box
    };
    const Case cases[] = {
        {R"({"phase":"showing","live":false,"step":3,"target":{"image":[100,50,200,100]}})", true, "Step 3"},
        {R"({"phase":"showing","live":true,"step":3,"target":{"image":[100,50,200,100]}})", true, "Step 3"},
        {R"({"phase":"notVisible","target":{"image":[100,50,200,100]}})", true, "Step 1"},
        {R"({"phase":"showing","step":-2,"target":{"image":[100,50,200,100]}})", true, "Step 1"},
        {R"({"phase":"showing","step":2.5,"target":{"image":[100,50,200,100]}})", true, "Step 1"},
        {R"({"phase":"showing","step":"2","target":{"image":[100,50,200,100]}})", true, "Step 1"},
        {R"({"phase":"showing","step":0,"target":{"image":[100,50,200,100]}})", true, "Step 0"},
        {R"({"phase":"showing","target":{"image":[100,50,200]}})", true, nullptr},
        {R"({"phase":"showing","target":{"image":[100,50,200,"100"]}})", true, nullptr},
        {R"({"phase":"showing","target":[100,50,200,100]})", true, nullptr},
        {R"({"phase":"looking","target":{"image":[100,50,200,100]}})", false, nullptr},
        {R"({"phase":"failed","target":{"image":[100,50,200,100]}})", false, nullptr},
    };
    for (const Case& c : cases) {
        Guide g;
        // A 1600 x 900 picture; the target box is given in its pixel coordinates.
        g.set_picture(1600, 900);
        g.m.guide = state(c.state);
        g.settle();
        const a11y::Node* image = g.node("Captured screen");
        ASSERT_EQ(image != nullptr, c.picture) << c.state;
        EXPECT_EQ(g.node("Captured screen — use Look again after moving or changing it.") != nullptr,
                  c.picture)
            << c.state;
        for (const char* step : {"Step 0", "Step 1", "Step 3"}) {
            const bool want = c.step != nullptr && std::string_view(step) == c.step;
            EXPECT_EQ(g.node(step) != nullptr, want) << c.state << " " << step;
        }
        if (!image) continue;
        // Drawn at the full width, its proportions kept.
        const float width = image->rect.GetWidth();
        // Height follows from width: a 360-point-wide image would be 360 x 900 / 1600 = 202.5
        // tall.
        EXPECT_NEAR(image->rect.GetHeight(), width * 900 / 1600, 0.01f) << c.state;
        if (!c.step) continue;
        // k converts picture pixels to points, and the box reads as x, y, width, height; with
        // width 360, k is 0.225 and [100,50,200,100] lands 22.5 right and 11.25 down from the
        // image's corner, 45 wide and 22.5 tall.
        const float k = width / 1600;
        const ImRect box = g.node(c.step)->rect;
        EXPECT_NEAR(box.Min.x, image->rect.Min.x + 100 * k, 0.01f) << c.state;
        EXPECT_NEAR(box.Min.y, image->rect.Min.y + 50 * k, 0.01f) << c.state;
        EXPECT_NEAR(box.GetWidth(), 200 * k, 0.01f) << c.state;
        EXPECT_NEAR(box.GetHeight(), 100 * k, 0.01f) << c.state;
    }
}

// Five frames on version 1 make one texture, named show-me-capture; a new version of the same size
// makes exactly one more, so the version change, not the frame count, triggers a new texture.
TEST(ShowMeGuide, PictureTextureMadeOnlyWhenThePictureChanges) {
    Guide g;
    g.m.guide = state(R"({"phase":"showing"})");
    g.set_picture(40, 30, 1);
    g.settle();
    g.frame();
    EXPECT_EQ(g.sink.names, (std::vector<std::string>{"show-me-capture"}));
    g.set_picture(40, 30, 2);
    g.frame();
    g.frame();
    EXPECT_EQ(g.sink.names.size(), 2u);

    // A picture with a zero side, or fewer bytes than its size needs, draws nothing.
    for (auto [w, h] : {std::pair{0u, 30u}, std::pair{40u, 0u}}) {
        // A fresh Guide per size, so its sink starts empty.
        Guide empty;
        empty.m.guide = state(R"({"phase":"showing","target":{"image":[1,1,2,2]}})");
        empty.set_picture(w, h);
        empty.settle();
        EXPECT_EQ(empty.node("Captured screen"), nullptr) << w << "x" << h;
        EXPECT_TRUE(empty.sink.names.empty());
    }
    Guide short_pixels;
    short_pixels.m.guide = state(R"({"phase":"showing"})");
    short_pixels.set_picture(40, 30);
    // Shrinks the buffer to 100 bytes, far below the 40 x 30 x 4 = 4800 that the size needs, then
    // points the picture at the shrunk buffer.
    short_pixels.rgba.resize(100);
    short_pixels.picture->rgba = short_pixels.rgba;
    short_pixels.settle();
    EXPECT_EQ(short_pixels.node("Captured screen"), nullptr);
}

// read_target_box wants exactly four entries under target.image and accepts fractional and
// negative values, while a bare top-level array is rejected; read_step keeps a positive whole step
// and turns negative, fractional or missing steps, or a non-object state, into 1.
TEST(ShowMeTargetBox, ReadsFourNumbersAndAWholeStep) {
    EXPECT_FALSE(ui::show::read_target_box(state(R"({"target":{"image":[1,2,3]}})")));
    EXPECT_FALSE(ui::show::read_target_box(state(R"({"target":{"image":[1,2,3,4,5]}})")));
    EXPECT_FALSE(ui::show::read_target_box(state(R"([1,2,3,4])")));
    auto box = ui::show::read_target_box(state(R"({"target":{"image":[1.5,-2,3,4]}})"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x, 1.5f);
    EXPECT_EQ(box->y, -2);
    for (auto [json, step] : {std::pair{R"({"step":4})", 4u}, std::pair{R"({"step":-2})", 1u},
                              std::pair{R"({"step":2.5})", 1u}, std::pair{R"({})", 1u}, std::pair{"3", 1u}})
        EXPECT_EQ(ui::show::read_step(state(json)), step) << json;
}

// Through the render harness: the captured picture's own pixels, and the
// box's outline in its amber over them.
TEST(ShowMeGuide, HarnessDrawsThePictureAndTheBox) {
    // Rendering needs a real display; without one the test is skipped rather than failed.
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto h = fixture::Harness::start(1);
    ASSERT_TRUE(h.ok()) << h.error().full_text();
    model::Model m;
    // An 800 x 600 picture with a 200 x 120 box at (100, 100), labelled Step 2.
    m.guide = state(R"({"phase":"showing","live":false,"step":2,"target":{"image":[100,100,200,120]}})");
    model::Inputs inputs;
    model::UiState ui;
    std::vector<app::Action> actions;
    std::vector<std::uint8_t> rgba = pixels(800, 600, {20, 90, 200});
    fixture::RenderRequest req;
    req.size = ImVec2(380, 700);
    // fc.assets is used instead of a counting sink, so the picture becomes a texture the harness
    // can draw.
    auto out = (*h)->render(req, [&](fixture::FrameContext& fc) {
        ui::ScreenContext ctx{m, inputs, ui, actions, fc.assets, {}, ui::CapturedPicture{rgba, 800, 600, 1}};
        ui::show::guide_panel(ctx);
    });
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    // The harness reports the accessibility tree as JSON; find_rect looks up a node's rect by its
    // label.
    auto tree = pv::json::parse(out->accessibility);
    ASSERT_TRUE(tree.ok());
    auto image = ui_test::find_rect(*tree, "Captured screen");
    auto box = ui_test::find_rect(*tree, "Step 2");
    ASSERT_TRUE(image && box);
    // Coordinates truncate to whole pixels, and only the RGB channels are compared.
    auto colour_at = [&](float x, float y) {
        const std::uint8_t* p = out->image.pixel(static_cast<int>(x), static_cast<int>(y));
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Each channel may differ by up to 6 from the wanted value.
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 6) return false;
        return true;
    };
    // A point 10 in from the image's bottom-right corner and the box's centre both show the
    // picture's blue, so the box only outlines its area and does not fill it.
    EXPECT_TRUE(near(colour_at(image->Max.x - 10, image->Max.y - 10), {20, 90, 200}));
    EXPECT_TRUE(near(colour_at(box->GetCenter().x, box->GetCenter().y), {20, 90, 200}));
    // The outline is 2.5 points wide on the box's left side.
    EXPECT_TRUE(near(colour_at(box->Min.x + 0.5f, box->GetCenter().y), {255, 181, 55}))
        << colour_at(box->Min.x + 0.5f, box->GetCenter().y)[0];
}

}  // namespace
