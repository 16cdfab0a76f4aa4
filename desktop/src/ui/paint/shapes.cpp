/*
 * Turns each kind of shape value into draw-list calls. draw dispatches on the variant to one
 * draw_shape overload per kind. Paths, circles, rectangles and images use the toolkit's own
 * primitives. Meshes and gradient strokes write vertices and indices straight into reserved space
 * of the draw list, sampling the white pixel so that the vertex colour alone gives the colour.
 * Painter::add draws into its list when it has one, then moves the shape into its record when it
 * has one.
 */
#include "ui/paint/shapes.h"

#include <algorithm>
#include <cmath>

namespace paint {

namespace {

using theme::to_imgui;

void draw_shape(ImDrawList* l, const PathShape& s) {
    const int n = static_cast<int>(s.points.size());
    if (n < 2) return;
    // The fill uses the toolkit's convex fill, so only a closed convex outline fills correctly; an
    // open path is never filled.
    if (s.closed && s.fill && !s.fill->transparent())
        l->AddConvexPolyFilled(s.points.data(), n, to_imgui(*s.fill));
    if (s.stroke.visible()) {
        l->AddPolyline(s.points.data(), n, to_imgui(s.stroke.color), s.closed ? ImDrawFlags_Closed : 0,
                       s.stroke.width);
    }
}

void draw_shape(ImDrawList* l, const CircleShape& s) {
    if (s.radius <= 0) return;
    if (s.fill && !s.fill->transparent()) l->AddCircleFilled(s.center, s.radius, to_imgui(*s.fill));
    if (s.stroke.visible()) l->AddCircle(s.center, s.radius, to_imgui(s.stroke.color), 0, s.stroke.width);
}

void draw_shape(ImDrawList* l, const RectShape& s) {
    const float corner = s.corner;
    if (s.fill && !s.fill->transparent()) l->AddRectFilled(s.rect.Min, s.rect.Max, to_imgui(*s.fill), corner);
    if (s.stroke.visible()) {
        // The toolkit strokes a rectangle's path half a point inside the
        // given corners; put the path half the width inside the edge.
        const float h = s.stroke.width / 2;
        // Example: width 3 gives h 1.5 and in 1.0, and with the toolkit's own half-point inset the
        // path lies 1.5 inside the edge. Width 1 leaves the corners unchanged. The corner radius
        // shrinks by h, but not below 0.
        const float in = h - 0.5f;
        l->AddRect(ImVec2(s.rect.Min.x + in, s.rect.Min.y + in), ImVec2(s.rect.Max.x - in, s.rect.Max.y - in),
                   to_imgui(s.stroke.color), std::max(corner - h, 0.0f), 0, s.stroke.width);
    }
}

void draw_shape(ImDrawList* l, const MeshShape& s) {
    if (s.indices.empty()) return;
    const ImVec2 uv = l->_Data->TexUvWhitePixel;
    // PrimReserve reserves exactly the index and vertex counts written below but does not advance
    // _VtxCurrentIdx; that is done by hand after the writes.
    l->PrimReserve(static_cast<int>(s.indices.size()), static_cast<int>(s.positions.size()));
    // Mesh indices count from the shape's own first vertex; adding base makes them refer to the
    // vertices just written.
    const ImDrawIdx base = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
        l->_VtxWritePtr[0] = ImDrawVert{s.positions[i], uv, to_imgui(s.colors[i])};
        ++l->_VtxWritePtr;
    }
    for (std::uint32_t idx : s.indices) {
        *l->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + idx);
    }
    l->_VtxCurrentIdx += static_cast<unsigned>(s.positions.size());
}

void draw_shape(ImDrawList* l, const GradientPathShape& s) {
    const std::size_t n = s.points.size();
    if (n < 2 || s.width <= 0) return;
    // A closed path has one segment per point, including last to first; an open one has one fewer.
    // Example: 4 closed points give 4 quads, so 16 vertices and 24 indices.
    const std::size_t segs = s.closed ? n : n - 1;
    const ImVec2 uv = l->_Data->TexUvWhitePixel;
    const float h = s.width / 2;
    l->PrimReserve(static_cast<int>(segs * 6), static_cast<int>(segs * 4));
    for (std::size_t i = 0; i < segs; ++i) {
        const std::size_t j = (i + 1) % n;
        const ImVec2 a = s.points[i], b = s.points[j];
        float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // A zero-length segment keeps a zero direction, so its quad has no area and draws nothing.
        if (len > 0) dx /= len, dy /= len;
        // Extend each segment by half the width so joins close.
        const ImVec2 ea(a.x - dx * h, a.y - dy * h), eb(b.x + dx * h, b.y + dy * h);
        // The perpendicular to the segment, scaled to half the width, offsets the two long sides
        // of the quad.
        const ImVec2 nrm(-dy * h, dx * h);
        const ImU32 ca = to_imgui(s.colors[i]), cb = to_imgui(s.colors[j]);
        const ImDrawIdx base = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
        const ImVec2 p[4] = {{ea.x + nrm.x, ea.y + nrm.y},
                             {eb.x + nrm.x, eb.y + nrm.y},
                             {eb.x - nrm.x, eb.y - nrm.y},
                             {ea.x - nrm.x, ea.y - nrm.y}};
        // The vertices at a's end take point i's colour and those at b's end take point j's, so
        // the colour blends along each segment.
        const ImU32 c[4] = {ca, cb, cb, ca};
        for (int k = 0; k < 4; ++k) *l->_VtxWritePtr++ = ImDrawVert{p[k], uv, c[k]};
        const ImDrawIdx idx[6] = {0, 1, 2, 0, 2, 3};
        for (ImDrawIdx k : idx) *l->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + k);
        l->_VtxCurrentIdx += 4;
    }
}

void draw_shape(ImDrawList* l, const ImageShape& s) {
    if (s.texture == nullptr) return;
    l->AddImageRounded(s.texture, s.rect.Min, s.rect.Max, s.uv0, s.uv1, to_imgui(s.tint), s.corner);
}

}  // namespace

Painter Painter::current() { return Painter(ImGui::GetWindowDrawList()); }

void Painter::add(Shape shape) {
    // Drawing comes before recording because recording moves the shape out.
    if (list_ != nullptr) draw(list_, shape);
    if (record_ != nullptr) record_->push_back(std::move(shape));
}

void draw(ImDrawList* list, const Shape& shape) {
    std::visit([list](const auto& s) { draw_shape(list, s); }, shape);
}

}  // namespace paint
