#include "app/show_overlay_paint.h"

namespace app::show {

void paint_overlay(const OverlayTarget& /*target*/) {}

}  // namespace app::show
