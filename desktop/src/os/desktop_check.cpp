#include "os/desktop_check.h"

namespace os {

pv::Result<pv::json::Value> print_desktop_check() {
    return pv::Error("the desktop integration check is not available in this build");
}

}  // namespace os
