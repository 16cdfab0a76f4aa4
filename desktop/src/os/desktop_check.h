// The desktop integration report of --check-desktop: one JSON object with
// exactly the keys dictation, globalShortcuts, notifications, screenshots,
// system and tray. Every value is fixed for this build (the shortcuts are the
// labels of the default hotkeys, whatever the user chose) except
// notifications, which the caller's check answers.
//
// It needs no display and no session bus: the notifications check is the
// only part that asks the system anything.
#pragma once

#include <functional>

#include "common/json/value.h"
#include "common/result.h"

namespace os {

// The report; `notifications_allowed` says whether the desktop may show
// notifications.
pv::Result<pv::json::Value> print_desktop_check(const std::function<bool()>& notifications_allowed);

}  // namespace os
