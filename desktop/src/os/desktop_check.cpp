/*
 * Builds the --check-desktop report as one JSON object whose values are constants, except
 * notifications, which calls the given check once; an empty function reports false.
 */
#include "os/desktop_check.h"

namespace os {

pv::Result<pv::json::Value> print_desktop_check(const std::function<bool()>& notifications_allowed) {
    using pv::json::Value;
    bool notifications = notifications_allowed ? notifications_allowed() : false;
    return Value::object({
        {"dictation", Value::string("PulseAudio + whisper.cpp"), {}},
        {"globalShortcuts", Value::array({Value::string("Ctrl+Alt+Space"), Value::string("Ctrl+Alt+P")}), {}},
        {"notifications", Value::boolean(notifications), {}},
        {"screenshots", Value::string("display under the pointer"), {}},
        {"system", Value::string("linux"), {}},
        {"tray", Value::boolean(true), {}},
    });
}

}  // namespace os
