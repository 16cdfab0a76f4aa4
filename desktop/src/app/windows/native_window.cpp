/*
 * Computes the main window's first place from the default prefs and the first work area, and keeps
 * the built-in defaults when there is no work area.
 */
#include "app/windows/native_window.h"

#include <algorithm>

#include "model/prefs.h"

namespace app {

NativeWindowOptions native_window_options(const std::vector<WorkArea>& work_areas) {
    NativeWindowOptions options;
    if (work_areas.empty()) return options;
    const auto prefs = model::Prefs::default_prefs();
    const WorkArea& area = work_areas.front();
    const float size = static_cast<float>(options.width);
    options.x = prefs.edge == model::Edge::Right ? area.right - size - 10.0f : area.left + 10.0f;
    // pill_top counts up from the bottom: for an area from 0 to 1000, 0.72 gives y 280, which is
    // then kept 8 points inside both ends.
    float y = area.bottom - (area.bottom - area.top) * prefs.pill_top;
    y = std::min(y, area.bottom - size - 8.0f);
    options.y = std::max(y, area.top + 8.0f);
    return options;
}

}  // namespace app
