// The desktop integration report of --check-desktop. The checks of the
// desktop portals are not part of this build yet: the call fails with a
// sentence that says so, never with an empty report.
#pragma once

#include "common/json/value.h"
#include "common/result.h"

namespace os {

pv::Result<pv::json::Value> print_desktop_check();

}  // namespace os
