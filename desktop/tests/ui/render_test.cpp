// Pixel tests through the offscreen render harness, and two GLFW windows with
// their own GUI contexts in one process. They need a display: the test run
// starts Xvfb; without one they start a private Xvfb, and skip only when
// none can start.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/whole_file.h"
#include "fixture/harness.h"
#include "fixture/scenes.h"
#include "os/window_system.h"
#include "support.h"
#include "ui/components/buttons.h"
#include "ui/components/spinner.h"
#include "ui/components/switch_row.h"
#include "ui/components/text.h"
#include "ui/theme/icons.h"

namespace {

using assets::Image;

// Holds one pixel as four ints in RGBA order, so channel differences in EXPECT_NEAR cannot wrap
// around as unsigned bytes would.
struct Px {
    int r, g, b, a;
};

// Reads the pixel under a point given in points: both coordinates are multiplied by scale and
// truncated toward zero, so at scale 1 the point (12.9, 4.2) reads pixel (12, 4), and at scale 2
// the point (2.5, 3) reads pixel (5, 6).
Px at(const Image& img, float x, float y, float scale = 1) {
    const std::uint8_t* p = img.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    return {p[0], p[1], p[2], p[3]};
}

// Compares all four channels, each within the tolerance (3 by default), so small blending and
// rounding differences still pass.
void expect_near(Px got, Px want, int tolerance = 3) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
}

// Gives each pixel test a fresh harness and keeps the accessibility text of the latest render for
// tests that check labels and states.
class Render : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body, so a test never runs without a harness.
        if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
        // The scale test below starts a second harness with 2 and asks for scale 2, while every
        // fixture test uses this one.
        auto h = fixture::Harness::start(1);
        ASSERT_TRUE(h.ok()) << h.error().full_text();
        harness = std::move(*h);
    }
    // Renders one picture of the given size with the draw callback. On failure it records a
    // non-fatal failure, clears last_accessibility and returns an empty Image, so the test goes on
    // to fail its pixel checks.
    Image render(ImVec2 size, const fixture::DrawFn& draw, float scale = 1) {
        fixture::RenderRequest req;
        req.size = size;
        req.scale = scale;
        auto out = harness->render(req, draw);
        EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().full_text());
        // Overwritten on every call, so tests read it right after the render they mean.
        last_accessibility = out.ok() ? out->accessibility : "";
        return out.ok() ? std::move(out->image) : Image{};
    }
    std::unique_ptr<fixture::Harness> harness;
    std::string last_accessibility;
};

// Draws one switch on and one off, then samples the track and the knob at the geometry the
// component reports for each returned rectangle.
TEST_F(Render, SwitchTrackAndKnob) {
    components::Response on_r, off_r;
    const Image img = render({200, 60}, [&](fixture::FrameContext&) {
        // Both values are locals of the draw lambda and are set again on every frame, so a
        // switch_row call that flips them cannot carry the change into the next frame.
        bool on = true, off = false;
        ImGui::SetCursorPos(ImVec2(10, 10));
        on_r = components::switch_row("On", on);
        ImGui::SetCursorPos(ImVec2(10, 34));
        off_r = components::switch_row("Off", off);
    });
    ASSERT_EQ(img.width, 200);
    // The sample points come from switch_geometry on the rectangles the rows returned, not from
    // fixed pixels, so they follow any layout change.
    const auto on_g = components::switch_geometry(on_r.rect, true);
    const auto off_g = components::switch_geometry(off_r.rect, false);
    // Sampled 4 points in from the track's left end at its vertical centre. The off track below is
    // sampled 4 points in from its right end, and its value works out as 28 + (255 − 28) × 0.2 ≈
    // 73 for each channel.
    expect_near(at(img, on_g.track.Min.x + 4, on_g.track.GetCenter().y), {0, 122, 255, 255});
    expect_near(at(img, on_g.knob.GetCenter().x, on_g.knob.GetCenter().y), {255, 255, 255, 255});
    // Off: white at 20 % over the window fill #1C1C1C.
    expect_near(at(img, off_g.track.Max.x - 4, off_g.track.GetCenter().y), {73, 73, 73, 255});
    expect_near(at(img, off_g.knob.GetCenter().x, off_g.knob.GetCenter().y), {255, 255, 255, 255});
    // The accessibility text is searched as JSON with a space after each colon, so the tree must
    // be written in that layout for these finds to match.
    EXPECT_NE(last_accessibility.find("\"role\": \"checkbox\""), std::string::npos);
    EXPECT_NE(last_accessibility.find("\"label\": \"On\""), std::string::npos);
    EXPECT_NE(last_accessibility.find("\"checked\": true"), std::string::npos);
}

// Draws an enabled and a disabled full button side by side and checks the fill of each and the
// caption ink of the enabled one.
TEST_F(Render, FullAndDisabledButtons) {
    components::Response full, dim;
    const Image img = render({260, 60}, [&](fixture::FrameContext&) {
        ImGui::SetCursorPos(ImVec2(10, 10));
        full = components::button("Launch", components::ButtonForm::Full);
        ImGui::SameLine();
        ImGui::BeginDisabled();
        // The trailing space makes the label differ from the first button's, which gives it a
        // different Dear ImGui ID in the same window.
        dim = components::button("Launch ", components::ButtonForm::Full);
        ImGui::EndDisabled();
    });
    // {250, 184, 69} is 0xFAB845 split into bytes, the same colour the two-window test draws last.
    expect_near(at(img, full.rect.Min.x + 5, full.rect.GetCenter().y), {250, 184, 69, 255});
    // Half strength: (125, 92, 35, 128) over #1C1C1C.
    expect_near(at(img, dim.rect.Min.x + 5, dim.rect.GetCenter().y), {139, 106, 49, 255});
    // The caption is dark ink on amber somewhere in the middle row.
    int dark = 0;
    // Walks the middle row from the button's left edge to its right edge one point at a time. The
    // amber fill has red 250, so a red value under 120 can only come from something darker drawn
    // on top of it.
    for (float x = full.rect.Min.x; x < full.rect.Max.x; x += 1) {
        if (at(img, x, full.rect.GetCenter().y).r < 120) ++dark;
    }
    EXPECT_GT(dark, 3);
}

// Paints the icons with a fully transparent colour on a grid of 24-point cells, 8 to a row, and
// then requires every pixel to stay the window fill.
TEST_F(Render, TransparentIconsDrawNothing) {
    const Image img = render({200, 150}, [](fixture::FrameContext&) {
        paint::Painter p(ImGui::GetWindowDrawList());
        for (std::size_t i = 0; i < theme::kIconCount; ++i) {
            const auto icon = static_cast<theme::IconKind>(i);
            // CheckCircle is left out of the loop; every other kind is painted.
            if (icon == theme::IconKind::CheckCircle) continue;
            // The cell origin follows the index: icon 9 sits in column 1 and row 1, at (28, 28),
            // and its 20-point square ends at (48, 48).
            const float x = 4 + static_cast<float>(i % 8) * 24, y = 4 + static_cast<float>(i / 8) * 24;
            theme::paint_icon(p, ImRect(ImVec2(x, y), ImVec2(x + 20, y + 20)), icon, {0, 0, 0, 0});
        }
    });
    // ASSERT stops at the first pixel that differs and reports its coordinates, so a failing icon
    // is not followed by thousands more failures.
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.pixel(x, y);
            ASSERT_TRUE(p[0] == 0x1C && p[1] == 0x1C && p[2] == 0x1C && p[3] == 255) << x << "," << y;
        }
    }
}

// Renders the spinner at chosen times with reduced motion on and off and compares the raw bytes of
// the pictures.
TEST_F(Render, SpinnerIsStillUnderReducedMotion) {
    auto spin = [&](double now, bool reduce) {
        return render({40, 40}, [=](fixture::FrameContext&) {
            ImGui::SetCursorPos(ImVec2(4, 4));
            // now and reduce are captured by value, so each picture is drawn with the time and
            // flag of its own call.
            components::paint_spinner(32, theme::white(255), ui::Environment{"", now, reduce});
        });
    };
    // With reduced motion the picture at time 0 and at time 12345 must be the same byte for byte;
    // without it, the pictures at 0 and 80 must differ.
    EXPECT_EQ(spin(0, true).rgba, spin(12345, true).rgba);
    EXPECT_NE(spin(0, false).rgba, spin(80, false).rgba);
}

// Renders a bold label at scale 2, writes the PNG and the JSON tree, reads both back, and checks
// the error text when the PNG folder does not exist.
TEST_F(Render, ScaleTwoDoublesThePictureAndWritesFiles) {
    auto h = fixture::Harness::start(2);
    ASSERT_TRUE(h.ok());
    fixture::RenderRequest req;
    req.size = {120, 40};
    req.scale = 2;
    auto out = (*h)->render(req, [](fixture::FrameContext&) {
        ImGui::SetCursorPos(ImVec2(8, 8));
        components::label("Pyrvane", 17, theme::Face::Bold, theme::white(255));
    });
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    // The picture is measured in pixels: 120 × 40 points at scale 2 give 240 × 80.
    EXPECT_EQ(out->image.width, 240);
    EXPECT_EQ(out->image.height, 80);
    // The process id in the folder name keeps runs that overlap from writing into one folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("pyrvane-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "label.png").string(), json = (dir / "label.json").string();
    ASSERT_TRUE(fixture::write_outputs(*out, png, json).ok());
    auto bytes = pv::read_whole_file(png);
    ASSERT_TRUE(bytes.ok());
    // Decoding the written PNG must give back exactly the same RGBA bytes as the rendered image.
    auto back =
        assets::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->rgba, out->image.rgba);
    auto tree = pv::read_whole_file(json);
    ASSERT_TRUE(tree.ok());
    EXPECT_NE(tree->find("\"label\": \"Pyrvane\""), std::string::npos);
    // The folder no-such-folder is never created, so writing there must fail.
    const std::string missing = (dir / "no-such-folder" / "x.png").string();
    auto failed = fixture::write_outputs(*out, missing, "");
    ASSERT_FALSE(failed.ok());
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // "writing ", the path and ": ".
    EXPECT_EQ(failed.error().full_text().rfind("writing " + missing + ": ", 0), 0u)
        << failed.error().full_text();
    std::filesystem::remove_all(dir);
}

// Puts keyboard focus on a link button through a per-frame callback and checks the outline ring
// and the gap between the ring and the link.
TEST_F(Render, KeyboardFocusShowsTheAmberOutline) {
    components::Response link;
    fixture::RenderRequest req;
    req.size = {160, 50};
    // link.id is only set once the draw lambda has drawn the button, so the focus callback can aim
    // at the real button only in later frames; at least three frames are asked for.
    req.min_frames = 3;
    auto out = harness->render(
        req,
        [&](fixture::FrameContext&) {
            ImGui::SetCursorPos(ImVec2(20, 16));
            link = components::link_button("Show more", 11, theme::Face::Semibold, theme::kSecondaryText);
        },
        [&](int) {
            ImGui::SetFocusID(link.id, ImGui::FindWindowByName("surface"));
            // Turning off NavDisableHighlight lets Dear ImGui show the focus highlight even though
            // no keyboard navigation input arrived.
            ImGui::GetCurrentContext()->NavDisableHighlight = false;
        });
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_TRUE(link.focused);
    // The 1-point line lies 2 to 3 points outside the link's rectangle.
    const Px left = at(out->image, link.rect.Min.x - 2.5f, link.rect.GetCenter().y);
    // High red and low blue at 2.5 points out match the amber outline; 1.5 points out must still
    // be the bare window fill.
    EXPECT_GT(left.r, 180);
    EXPECT_LT(left.b, 120);
    const Px inside_gap = at(out->image, link.rect.Min.x - 1.5f, link.rect.GetCenter().y);
    expect_near(inside_gap, {0x1C, 0x1C, 0x1C, 255});
    EXPECT_NE(out->accessibility.find("\"focused\": true"), std::string::npos);
}

// Renders every scene of the gallery and requires each to have the scene's width and at least one
// pixel that is not the window fill.
TEST_F(Render, EveryGallerySceneRenders) {
    for (const fixture::Scene& s : fixture::scenes()) {
        SCOPED_TRACE(std::string(s.name));
        const Image img = render(s.size, [&](fixture::FrameContext& fc) { s.draw(fc); });
        EXPECT_EQ(img.width, static_cast<int>(s.size.x));
        // Something was drawn over the window fill.
        bool drawn = false;
        // Only the red channel of each pixel is read, and the loop stops at the first one that
        // differs from 0x1C.
        for (std::size_t i = 0; i < img.rgba.size() && !drawn; i += 4) drawn = img.rgba[i] != 0x1C;
        EXPECT_TRUE(drawn);
    }
}

// Starts the window system with DISPLAY removed and checks that the error names the failure and
// mentions DISPLAY.
TEST(Windows, NoDisplayIsAnErrorWithTheReason) {
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was != nullptr ? was : "";
    // DISPLAY is put back right after start, before any assertion can return. A DISPLAY that was
    // set but empty stays unset.
    unsetenv("DISPLAY");
    auto sys = os::WindowSystem::start(1);
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(sys.ok());
    // Both checks run on message, not full_text: it must start with the fixed prefix and must
    // mention DISPLAY somewhere.
    EXPECT_EQ(sys.error().message.rfind("cannot start the window system: ", 0), 0u) << sys.error().message;
    EXPECT_NE(sys.error().message.find("DISPLAY"), std::string::npos) << sys.error().message;
}

// Two windows, each with its own GUI context, share the font atlas and the
// GL objects, draw in one process, and each window's events reach its own
// context whatever context is current.
TEST(Windows, TwoWindowsWithTheirOwnContexts) {
    // Unlike the fixture tests, this test drives os::WindowSystem and two surfaces directly, with
    // no harness.
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto sys = os::WindowSystem::start(1);
    ASSERT_TRUE(sys.ok()) << sys.error().full_text();
    // Both windows share these options and differ only in title; hidden windows can still be drawn
    // into and read back.
    os::WindowOptions o;
    o.visible = false;
    o.width = 160;
    o.height = 80;
    o.title = "pill";
    auto a = (*sys)->open_window(o);
    o.title = "panel";
    auto b = (*sys)->open_window(o);
    ASSERT_TRUE(a.ok() && b.ok());
    os::Surface& sa = **a;
    os::Surface& sb = **b;
    // Each surface owns its own context; asking for the font atlas from each context must return
    // the same pointer.
    ASSERT_NE(sa.context(), sb.context());
    ImGui::SetCurrentContext(sa.context());
    ImFontAtlas* atlas_a = ImGui::GetIO().Fonts;
    ImGui::SetCurrentContext(sb.context());
    EXPECT_EQ(ImGui::GetIO().Fonts, atlas_a);

    // Draws one frame into one surface: a filled left half of 80 by 80, a label from x 90 onward,
    // then present and a read-back of the pixels. prepare_frame is called once for every surface
    // drawn.
    auto draw = [&](os::Surface& s, theme::Rgba fill, const char* text) {
        (*sys)->prepare_frame();
        s.begin_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(160, 80));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(80, 80), theme::to_imgui(fill));
        ImGui::SetCursorPos(ImVec2(90, 30));
        components::label(text, 12.5f, theme::Face::Regular, theme::white(255));
        ImGui::End();
        s.end_frame();
        s.present();
        auto img = s.read_pixels();
        EXPECT_TRUE(img.ok());
        return img.ok() ? std::move(*img) : Image{};
    };
    // Two rounds of drawing, a then b, in each round; only the pictures of the second round are
    // checked.
    for (int frame = 0; frame < 2; ++frame) {
        const Image ia = draw(sa, theme::opaque(0xED5C5C), "pill");
        const Image ib = draw(sb, theme::opaque(0x5CCC82), "panel");
        if (frame == 1) {
            ASSERT_EQ(ia.width, 160);
            expect_near(at(ia, 40, 40), {0xED, 0x5C, 0x5C, 255});
            expect_near(at(ib, 40, 40), {0x5C, 0xCC, 0x82, 255});
            // Text from the shared atlas in both.
            int lit_a = 0, lit_b = 0;
            // Counts bright-red pixels in a 60 × 18 box around the label drawn at (90, 30). The
            // fill only covers x 0 to 80, so any hit there comes from the white text.
            for (int x = 90; x < 150; ++x) {
                for (int y = 28; y < 46; ++y) {
                    lit_a += at(ia, static_cast<float>(x), static_cast<float>(y)).r > 150;
                    lit_b += at(ib, static_cast<float>(x), static_cast<float>(y)).r > 150;
                }
            }
            EXPECT_GT(lit_a, 10);
            EXPECT_GT(lit_b, 10);
        }
    }

    // A character typed into window b arrives in b's context even while a's
    // context is current, and a's context stays current afterwards.
    GLFWcharfun route = glfwSetCharCallback(sb.window(), nullptr);
    // glfwSetCharCallback returns the callback it replaces, so setting null and then putting it
    // back reads the installed router without changing it.
    glfwSetCharCallback(sb.window(), route);
    ASSERT_NE(route, nullptr);
    ImGui::SetCurrentContext(sa.context());
    // Calls the router directly as GLFW would for a character typed into window b, while a's
    // context is current.
    route(sb.window(), 'x');
    EXPECT_EQ(ImGui::GetCurrentContext(), sa.context());
    // a's queue stays empty and a stays current; the character is found only after switching to
    // b's context.
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0);
    ImGui::SetCurrentContext(sb.context());
    ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], 'x');

    // Closing one window leaves the other drawing with the shared atlas.
    a->reset();
    // By now a->reset() has destroyed window a's surface; b must still draw its fill and label
    // with the shared atlas.
    const Image again = draw(sb, theme::opaque(0xFAB845), "still");
    expect_near(at(again, 40, 40), {250, 184, 69, 255});
}

}  // namespace
