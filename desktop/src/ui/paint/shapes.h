// Shapes for the toolkit's painter, as plain values. The icon painter, the
// glass panel and the widgets build these; a Painter adds them to a draw list
// and, in tests, records them so that their geometry can be checked.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ui/theme/color.h"

namespace paint {

using theme::Rgba;

struct Stroke {
    float width = 0;  // points; 0 or less draws nothing
    Rgba color;       // premultiplied; fully transparent draws nothing

    bool visible() const { return width > 0 && !color.transparent(); }
};

// A path through points: open (a polyline) or closed; stroked centred on the
// path; a closed path may be filled (convex outlines only).
struct PathShape {
    std::vector<ImVec2> points;  // in points, screen space
    bool closed = false;         // last point joins the first
    std::optional<Rgba> fill;    // fill colour of a closed path
    Stroke stroke;               // outline
};

// A circle; filled (a dot) or outlined.
struct CircleShape {
    ImVec2 center;             // screen space
    float radius = 0;          // points
    std::optional<Rgba> fill;  // fill colour
    Stroke stroke;             // outline, centred on the circle
};

// A rectangle with rounded corners; its stroke lies inside its edge.
struct RectShape {
    ImRect rect;               // screen space
    std::uint8_t corner = 0;   // corner radius in whole points, all four corners
    std::optional<Rgba> fill;  // fill colour
    Stroke stroke;             // outline, inside the edge
};

// Triangles with a colour per vertex (the glass panel's highlight, sparkles).
struct MeshShape {
    std::vector<ImVec2> positions;       // vertices
    std::vector<Rgba> colors;            // one per vertex
    std::vector<std::uint32_t> indices;  // three per triangle
};

// A path stroked with a colour per point (the glass panel's outline).
struct GradientPathShape {
    std::vector<ImVec2> points;  // screen space
    std::vector<Rgba> colors;    // one per point
    bool closed = false;         // last point joins the first
    float width = 1;             // points, centred on the path
};

// A texture drawn into a rectangle with rounded corners.
struct ImageShape {
    ImTextureID texture = nullptr;  // the toolkit's texture id
    ImRect rect;                    // screen space
    ImVec2 uv0{0, 0};               // texture coordinate at rect.Min
    ImVec2 uv1{1, 1};               // texture coordinate at rect.Max
    float corner = 0;               // corner radius in points
    Rgba tint = theme::white(255);  // multiplies the texture
};

using Shape = std::variant<PathShape, CircleShape, RectShape, MeshShape, GradientPathShape, ImageShape>;

// Adds shapes to a draw list (the current window's by default) or records
// them, or both.
class Painter {
public:
    explicit Painter(ImDrawList* list, std::vector<Shape>* record = nullptr) : list_(list), record_(record) {}

    // The current window's draw list.
    static Painter current();

    void add(Shape shape);
    ImDrawList* draw_list() const { return list_; }

private:
    ImDrawList* list_;
    std::vector<Shape>* record_;
};

// Draws one shape into a draw list.
void draw(ImDrawList* list, const Shape& shape);

}  // namespace paint
