// The 46 vector icons. Each is designed on a 24 x 24 grid and drawn into the
// caller's rectangle in one colour, as painter shapes; nothing is cached.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/paint/shapes.h"
#include "ui/theme/color.h"

namespace theme {

enum class IconKind : std::uint8_t {
    Sparkles,
    Layers,
    Plus,
    PointAsk,
    Close,
    Back,
    ChevronDown,
    ChevronUpDown,
    Reply,
    Open,
    Dismiss,
    Mic,
    MicFill,
    Waveform,
    Send,
    ArrowUp,
    Return,
    Cpu,
    Folder,
    Terminal,
    Window,
    Copy,
    Check,
    CheckCircle,
    Refresh,
    Hourglass,
    Warning,
    Reselect,
    Link,
    TextCursor,
    Wifi,
    Video,
    Photo,
    AccountCircle,
    Mail,
    Play,
    Exclamation,
    Power,
    BellBadge,
    Bolt,
    Keyboard,
    ArrowToEdge,
    MenuBar,
    PlayCircle,
    Bubble,
    Paperclip,
};
inline constexpr std::size_t kIconCount = 46;

// The icon's text form, its name exactly ("Close", "CheckCircle"): what an
// icon-only button reports to accessibility tools.
std::string_view icon_name(IconKind icon);

// Where the current paint_icon call draws: grid point (gx, gy) lands at
// (x0 + W * gx / 24, y0 + H * gy / 24).
struct IconContext {
    paint::Painter& painter;  // where the shapes go
    ImRect rect;              // target rectangle
    Rgba color;               // the icon colour

    ImVec2 at(float gx, float gy) const;
    float stroke_width() const;          // max(0.9, W / 24 * 1.8)
    float radius(float r) const;         // r * W / 24
    std::uint8_t corner(float k) const;  // round(W * k / 24), half away from zero, 0 .. 255
};

// Draws an icon into rect in one colour (premultiplied).
void paint_icon(paint::Painter& painter, ImRect rect, IconKind icon, Rgba color);

// One four-pointed star at grid centre (cx, cy), radius r: eight filled
// triangles sharing the centre.
void paint_sparkle(const IconContext& ctx, float cx, float cy, float r);

}  // namespace theme
