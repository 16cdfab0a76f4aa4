#include "model/time_zone.h"

#include <date/tz.h>

#include <cstdlib>
#include <string_view>

namespace model {

namespace {

// The zone's name when the time-zone data knows it, else empty.
std::string known_zone(std::string_view name) {
    if (name.empty()) return {};
    try {
        return std::string(date::locate_zone(name)->name());
    } catch (...) {
        return {};
    }
}

// A TZ value as a zone name: ":Europe/Paris" and "/usr/share/zoneinfo/Europe/Paris"
// both give Europe/Paris.
std::string_view zone_name_from_tz(std::string_view tz) {
    if (tz.starts_with(':')) tz.remove_prefix(1);
    if (tz.starts_with('/')) {
        constexpr std::string_view kMarker = "/zoneinfo/";
        auto at = tz.rfind(kMarker);
        if (at == std::string_view::npos) return {};
        tz.remove_prefix(at + kMarker.size());
    }
    return tz;
}

}  // namespace

std::string computer_time_zone() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0')
        return known_zone(zone_name_from_tz(tz));
    try {
        return std::string(date::current_zone()->name());
    } catch (...) {
        return {};
    }
}

}  // namespace model
