/*
 * Draws a centred, rounded box that explains each pill look, one row per kPillLegend entry. Each
 * row has a 32-point logo sample, an optional accent-coloured number badge, and a title over a
 * description. A glowing sample gets a halo painted as a vertex-coloured mesh before the logo is
 * drawn on top. glow_profile computes one falloff value per ring once per process. glow_ring_color
 * turns a value into a colour, glow_mesh builds rings of vertices around the centre, and
 * paint_glow writes the mesh straight into the draw list.
 */
#include "ui/settings/welcome_legend.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "ui/a11y/recorder.h"
#include "ui/components/response.h"
#include "ui/helpers/small_helpers.h"
#include "ui/text/layout.h"
#include "ui/theme/face.h"

namespace welcome {

namespace {

// Distance between rings, matching the radius i * 5 / 3 that glow_profile samples for ring i, so
// the mesh's ring k lies where its profile value was measured.
constexpr float kRingStep = 5.0f / 3.0f;
constexpr float kSample = 32;

std::uint8_t channel(double v) {
    // Rounds halves up, then clamps to 0 to 255: for example, 127.5 gives 128, and 300 gives 255.
    return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

void image(ImDrawList* list, const assets::Texture& t, ImVec2 min, ImVec2 max, theme::Rgba tint) {
    // A texture with no id draws nothing.
    if (t.id != nullptr) list->AddImage(t.id, min, max, ImVec2(0, 0), ImVec2(1, 1), theme::to_imgui(tint));
}

}  // namespace

const std::array<double, kGlowRings + 1>& glow_profile() {
    // Built once on first call and kept in a function-local static.
    static const std::array<double, kGlowRings + 1> profile = [] {
        std::array<double, kGlowRings + 1> p{};
        for (int i = 0; i <= kGlowRings; ++i) {
            const double r = i * 5.0 / 3.0;
            double sum = 0;
            // Walks a 32 by 32 grid of cell centres (from -15.5 to 15.5 on each axis), the size of
            // the sample square.
            for (int a = -16; a <= 15; ++a) {
                for (int b = -16; b <= 15; ++b) {
                    const double x = a + 0.5, y = b + 0.5;
                    // Keeps only cell centres inside the radius-16 disc (16 squared is 256).
                    if (x * x + y * y > 256) continue;
                    // Adds a Gaussian falloff from a point r below the disc's centre, so the sum
                    // shrinks as r grows and the ring moves away from the disc.
                    sum += std::exp(-(x * x + (y - r) * (y - r)) / 128.0);
                }
            }
            // Divided by a fixed constant; glow_ring_color clamps the result to 0..1.
            p[static_cast<std::size_t>(i)] = sum / 402.12387;
        }
        return p;
    }();
    return profile;
}

theme::Rgba glow_ring_color(theme::Rgba glow, int ring) {
    const double t = std::clamp(glow_profile()[static_cast<std::size_t>(ring)], 0.0, 1.0);
    // Each colour channel is first scaled to 128/255 of its value and rounded, so a full 255
    // channel becomes 128, matching the alpha's 128 ceiling.
    auto scaled = [](std::uint8_t c) { return std::round(c * 128.0 / 255.0); };
    // Colour and alpha share the factor t. For example, with glow.r = 255 and t = 0.5, red becomes
    // 64 and alpha 64.
    return {channel(t * scaled(glow.r)), channel(t * scaled(glow.g)), channel(t * scaled(glow.b)),
            channel(t * 128)};
}

GlowMesh glow_mesh(ImVec2 centre, theme::Rgba glow) {
    GlowMesh m;
    // One centre vertex plus kGlowSegments vertices on each of kGlowRings rings.
    m.positions.reserve(1 + kGlowRings * kGlowSegments);
    m.positions.push_back(centre);
    m.colors.push_back(glow_ring_color(glow, 0));
    for (int k = 1; k <= kGlowRings; ++k) {
        const theme::Rgba c = glow_ring_color(glow, k);
        for (int j = 0; j < kGlowSegments; ++j) {
            const double angle = j * 2 * std::numbers::pi / kGlowSegments;
            m.positions.push_back(ImVec2(centre.x + static_cast<float>(std::cos(angle)) * k * kRingStep,
                                         centre.y + static_cast<float>(std::sin(angle)) * k * kRingStep));
            m.colors.push_back(c);
        }
    }
    auto ring = [](int k, int j) {
        // j % kGlowSegments makes segment j + 1 on the last segment wrap to vertex 0 of the same
        // ring, which closes each ring.
        return static_cast<std::uint32_t>(1 + (k - 1) * kGlowSegments + j % kGlowSegments);
    };
    // A triangle fan joins the centre to the first ring.
    for (int j = 0; j < kGlowSegments; ++j)
        m.indices.insert(m.indices.end(), {0, ring(1, j), ring(1, j + 1)});
    for (int k = 1; k < kGlowRings; ++k) {
        for (int j = 0; j < kGlowSegments; ++j) {
            // Two triangles per segment fill the quad between ring k and ring k + 1.
            m.indices.insert(m.indices.end(), {ring(k, j), ring(k, j + 1), ring(k + 1, j)});
            m.indices.insert(m.indices.end(), {ring(k, j + 1), ring(k + 1, j + 1), ring(k + 1, j)});
        }
    }
    return m;
}

void paint_glow(ImDrawList* list, ImVec2 centre, theme::Rgba glow) {
    const GlowMesh m = glow_mesh(centre, glow);
    list->PrimReserve(static_cast<int>(m.indices.size()), static_cast<int>(m.positions.size()));
    // Read after the reservation: a full 16-bit buffer starts a new vertex offset there.
    const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (std::uint32_t i : m.indices) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    // Every vertex uses the white-pixel UV, so only the per-vertex colours show.
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    for (std::size_t i = 0; i < m.positions.size(); ++i)
        list->PrimWriteVtx(m.positions[i], uv, theme::to_imgui(m.colors[i]));
}

void pill_legend(const assets::Assets& images) {
    std::array<LegendRow, kPillLegend.size()> rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {kPillLegend[i].title, kPillLegend[i].description};
    const auto texts = legend_row_texts(rows);
    float widest = 0;
    // Starts with 16 points of padding at top and bottom plus a 12-point gap between rows; each
    // row's height is added below.
    float height = 32 + 12 * static_cast<float>(rows.size() - 1);
    std::array<float, kPillLegend.size()> row_h{};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        widest = std::max({widest, texts[i].first.size.x, texts[i].second.size.x});
        // A row is at least as tall as the 32-point sample, or the title, a 2-point gap and the
        // description if that is taller.
        row_h[i] = std::max(32.0f, texts[i].first.size.y + 2 + texts[i].second.size.y);
        height += row_h[i];
    }
    // 62 is the text's left inset and 16 the right padding; the box is capped at the available
    // width.
    const float width = std::min(ImGui::GetContentRegionAvail().x, 62 + widest + 16);
    // Centred in the page's layout.
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2));
    const components::Response box =
        components::allocate(components::make_id("pill-legend"), ImVec2(width, height), false);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(box.rect.Min, box.rect.Max, theme::to_imgui(theme::white(0x12)), 14);
    float top = box.rect.Min.y + 16;
    for (std::size_t i = 0; i < kPillLegend.size(); ++i) {
        const PillLook& look = kPillLegend[i];
        const float h = row_h[i];
        // The sample square sits 16 points in and is centred vertically in its row.
        const ImVec2 sq_min(box.rect.Min.x + 16, top + (h - kSample) / 2);
        const ImVec2 sq_max(sq_min.x + kSample, sq_min.y + kSample);
        const ImVec2 centre((sq_min.x + sq_max.x) / 2, (sq_min.y + sq_max.y) / 2);
        const auto& [title, description] = texts[i];
        // The title and description together are centred vertically in the row.
        const float text_top = top + (h - title.size.y - 2 - description.size.y) / 2;
        text::paint(list, ImVec2(box.rect.Min.x + 62, text_top), title);
        text::paint(list, ImVec2(box.rect.Min.x + 62, text_top + title.size.y + 2), description);
        if (!look.glow) {
            // A look with no glow uses the idle logo at reduced alpha; a glowing look paints the
            // halo first, then the full logo over it.
            image(list, images.logo_idle, sq_min, sq_max, theme::white(0xCC));
        } else {
            paint_glow(list, centre, look.glow_color);
            image(list, images.logo, sq_min, sq_max, theme::white(255));
        }
        if (look.badge) {
            const std::string number = std::to_string(*look.badge);
            const text::Layout lay = text::layout_line(number, theme::Face::Brand, 9, theme::black(0xD9));
            // The badge is at least 14 by 14, centred under the sample, with its bottom 3 points
            // below the sample's bottom edge.
            const ImVec2 half(std::max(lay.size.x, 14.0f) / 2, std::max(lay.size.y, 14.0f) / 2);
            const ImVec2 c(centre.x, sq_max.y - half.y + 3);
            // The corner is half the badge height, so a 14-point badge has fully rounded ends.
            const float corner = std::clamp(std::round(half.y), 0.0f, 255.0f);
            list->AddRectFilled(ImVec2(c.x - half.x, c.y - half.y), ImVec2(c.x + half.x, c.y + half.y),
                                theme::to_imgui(theme::kAccent), corner);
            text::paint(list, ImVec2(c.x - lay.size.x / 2, c.y - lay.size.y / 2), lay);
        }
        // With a recorder active, each row becomes one label node ("title: description") covering
        // the row's full width.
        if (a11y::Recorder* rec = a11y::current()) {
            a11y::Node n;
            n.role = a11y::Role::Label;
            n.label = std::string(look.title) + ": " + std::string(look.description);
            n.rect = ImRect(ImVec2(box.rect.Min.x, top), ImVec2(box.rect.Max.x, top + h));
            rec->add(n);
        }
        top += h + 12;
    }
}

}  // namespace welcome
