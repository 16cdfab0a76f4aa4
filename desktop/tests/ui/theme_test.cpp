// The faces, text styles and visual style, and the colour conversion.
#include <gtest/gtest.h>

#include "support.h"
#include "ui/theme/style.h"

namespace {

// FACE_FAMILIES is indexed by the face's value, and family_of returns the same names.
TEST(Theme, FaceFamiliesInTableOrder) {
    EXPECT_EQ(theme::FACE_FAMILIES[0], "Inter Regular");
    EXPECT_EQ(theme::FACE_FAMILIES[2], "Inter Semibold");
    EXPECT_EQ(theme::family_of(theme::Face::Brand), "Nunito Bold");
    EXPECT_EQ(theme::family_of(theme::Face::MonoBold), "JetBrains Mono Bold");
    // The face enum's underlying type takes one byte.
    EXPECT_EQ(sizeof(theme::Face), 1u);
}

TEST(Theme, TextStyles) {
    struct Row {
        const char* role;
        theme::Face face;
        float size;
    };
    // Each role maps to one face and point size.
    static const Row rows[] = {
        {"small", theme::Face::Regular, 11},     {"body", theme::Face::Regular, 12.5f},
        {"monospace", theme::Face::Mono, 11.5f}, {"button", theme::Face::Medium, 12},
        {"heading", theme::Face::Bold, 17},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.role);
        EXPECT_EQ(theme::text_style(r.role).face, r.face);
        EXPECT_EQ(theme::text_style(r.role).size, r.size);
    }
}

TEST(Theme, PremultipliedColours) {
    // at_alpha scales each channel by alpha/255. For example, 249 × 128 / 255 ≈ 125.0 gives the
    // red of the first row (249 is the straight value checked below).
    EXPECT_EQ(theme::at_alpha(theme::kAccent, 128), (theme::Rgba{125, 92, 35, 128}));
    EXPECT_EQ(theme::at_alpha(theme::kAccent, 51), (theme::Rgba{50, 37, 14, 51}));
    EXPECT_EQ(theme::at_alpha(theme::kAccent, 77), (theme::Rgba{75, 56, 21, 77}));
    EXPECT_EQ(theme::at_alpha(theme::kAccent, 204), (theme::Rgba{200, 147, 55, 204}));
    // Converted to the toolkit's straight alpha at draw time.
    EXPECT_EQ(theme::to_imgui(theme::white(140)), IM_COL32(255, 255, 255, 140));
    EXPECT_EQ(theme::to_imgui(theme::at_alpha(theme::kAccent, 128)), IM_COL32(249, 183, 70, 128));
    EXPECT_EQ(theme::to_imgui({0, 0, 0, 0}), 0u);
    // scaled multiplies every channel, alpha included: 255 × 0.5 = 127.5 rounds to 128.
    EXPECT_EQ(theme::scaled(theme::white(255), 0.5f), theme::white(128));
}

TEST(Theme, StyleOfEveryContext) {
    // Creating the headless context applies the theme's style, so these are the values any new
    // context starts with.
    ui_test::Headless ui;
    ImGui::SetCurrentContext(ui.context());
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.ItemSpacing.x, 8);
    EXPECT_EQ(s.ItemSpacing.y, 6);
    EXPECT_EQ(s.FramePadding.x, 8);
    EXPECT_EQ(s.FramePadding.y, 4);
    EXPECT_EQ(s.WindowPadding.x, 0);
    EXPECT_EQ(s.ScrollbarSize, 4);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), IM_COL32(0x1C, 0x1C, 0x1C, 255));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_ChildBg]), 0u);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_FrameBg]), IM_COL32(255, 255, 255, 18));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Text]), IM_COL32(255, 255, 255, 255));
    // The body text is the default font.
    ASSERT_NE(ImGui::GetIO().FontDefault, nullptr);
    // The default font may be rasterised at another pixel size, so its size times its scale is
    // compared with the body size of 12.5.
    EXPECT_NEAR(ImGui::GetIO().FontDefault->FontSize * ImGui::GetIO().FontDefault->Scale, 12.5f, 1e-4);
}

TEST(Theme, FontsBakeEverySizeAskedForBetweenFrames) {
    // A bank that rasterises at 2 pixels per point.
    theme::FontBank bank(2.0f);
    bank.want(theme::Face::Regular, 12.5f);
    // bake_pending returns true when it baked something.
    ASSERT_TRUE(bank.bake_pending());
    const theme::FontRef exact = bank.get(theme::Face::Regular, 12.5f);
    // 12.5 × 2 = 25 pixels, drawn at scale 0.5 to get back to points.
    EXPECT_EQ(exact.font->FontSize, 25);  // rasterised at 2 pixels per point
    EXPECT_NEAR(exact.scale, 0.5f, 1e-6);
    // A new size stands in with the nearest baked one until the next bake.
    const theme::FontRef stand_in = bank.get(theme::Face::Regular, 13.5f);
    EXPECT_EQ(stand_in.font, exact.font);
    EXPECT_NEAR(stand_in.scale, 13.5f / 25, 1e-6);
    const std::uint64_t gen = bank.generation();
    EXPECT_TRUE(bank.bake_pending());
    // Each bake that does work raises the generation by one.
    EXPECT_EQ(bank.generation(), gen + 1);
    const theme::FontRef baked = bank.get(theme::Face::Regular, 13.5f);
    EXPECT_EQ(baked.font->FontSize, 27);
    // The queue is now empty, so nothing is baked.
    EXPECT_FALSE(bank.bake_pending());
    // Fractional sizes at one pixel per point bake at the next whole pixel.
    theme::FontBank one(1.0f);
    one.want(theme::Face::Mono, 11.5f);
    one.bake_pending();
    // 11.5 × 1 = 11.5 pixels, rounded up to 12.
    EXPECT_EQ(one.get(theme::Face::Mono, 11.5f).font->FontSize, 12);
}

}  // namespace
