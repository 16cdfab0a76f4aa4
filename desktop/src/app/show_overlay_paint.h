// The painter of the Show me overlay window: what is drawn over the captured
// display where the user is to click. The ring and its motion are not in
// this build: the window stands there, letting every click through, and the
// painter draws nothing.
//
// Threads: the UI thread, inside the overlay window's frame.
#pragma once

#include "app/app.h"

namespace app::show {

void paint_overlay(const OverlayTarget& target);

}  // namespace app::show
