/*
 * Opens a new X connection on the named display for each call and turns each monitor's rectangle
 * into left, top, right and bottom bounds.
 */
#include "os/monitor_rects.h"

#include <cstdlib>
#include <string_view>

#include "platform/desktop/x11_screen.h"

namespace os {

std::vector<DisplayBounds> monitor_rects(MonitorArea area, const pv::EnvLookup& env) {
    std::vector<DisplayBounds> out;
    // A null lookup and an unset variable both read as empty, so there is no DISPLAY and no
    // monitors.
    const auto var = [&](const char* name) -> std::string_view {
        const char* v = env ? env(name) : nullptr;
        return v != nullptr ? std::string_view(v) : std::string_view();
    };
    if (var("DISPLAY").empty()) return out;
    auto x = platform::XcbConnection::open(std::string(var("DISPLAY")));
    if (!x.ok()) return out;
    for (const platform::XMonitor& m : platform::x11_monitors(**x)) {
        const platform::XRect& r = area == MonitorArea::Work ? m.work : m.area;
        // A 2560x1440 monitor at 1920,0 becomes the bounds 1920,0 to 4480,1440.
        out.push_back(DisplayBounds{static_cast<float>(r.x), static_cast<float>(r.y),
                                    static_cast<float>(r.x + r.width), static_cast<float>(r.y + r.height)});
    }
    return out;
}

std::vector<DisplayBounds> monitor_rects(MonitorArea area) {
    return monitor_rects(area, [](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace os
