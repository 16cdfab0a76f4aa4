// Page 0's legend of the edge pill's three looks: a rounded box with one row
// per look (a sample of the pill, its title and what it means), where the
// glowing samples sit on a soft disc of colour painted as one mesh of rings.
//
// Threads: the UI thread, inside a frame (the mesh and its profile: any).
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/assets/assets.h"
#include "ui/theme/color.h"

namespace welcome {

struct PillLook {
    bool glow = false;
    theme::Rgba glow_color;              // used when glow is set
    std::optional<std::uint32_t> badge;  // the number on the sample
    std::string_view title;
    std::string_view description;
};

inline constexpr std::array<PillLook, 3> kPillLegend = {{
    {false, {}, std::nullopt, "Dim", "Nothing needs you."},
    {true, theme::opaque(0xFF9F0A), std::nullopt, "Soft glow", "Your agents are working."},
    {true, theme::opaque(0xFAB845), 2u, "Amber, with a number",
     "That many agents finished or are asking you something."},
}};

// The glow's rings: ring 0 is the centre, ring k lies at radius k * 5/3.
inline constexpr int kGlowRings = 24;
inline constexpr int kGlowSegments = 48;

// The weight of each ring: a disc of radius 16 on a 32 x 32 grid blurred by
// a Gaussian of variance 64, read at the ring's radius. Computed once.
const std::array<double, kGlowRings + 1>& glow_profile();

// The premultiplied colour of ring i for a glow colour: the colour at alpha
// 0x80, weighted by the profile.
theme::Rgba glow_ring_color(theme::Rgba glow, int ring);

struct GlowMesh {
    std::vector<ImVec2> positions;       // the centre, then 24 rings of 48
    std::vector<theme::Rgba> colors;     // one per position
    std::vector<std::uint32_t> indices;  // three per triangle
};
GlowMesh glow_mesh(ImVec2 centre, theme::Rgba glow);

// Writes the mesh into the draw list with the plain white texture.
void paint_glow(ImDrawList* list, ImVec2 centre, theme::Rgba glow);

// The legend box at the layout's cursor.
void pill_legend(const assets::Assets& images);

}  // namespace welcome
