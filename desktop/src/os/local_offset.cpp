/*
 * Asks the tz database for the offset of the computer's named zone at an instant, in whole
 * seconds.
 */
#include "os/local_offset.h"

#include <date/tz.h>

#include "model/time_zone.h"

namespace os {

int local_utc_offset(std::chrono::system_clock::time_point at) {
    const std::string zone = model::computer_time_zone();
    if (zone.empty()) return 0;
    try {
        const auto info =
            date::locate_zone(zone)->get_info(std::chrono::time_point_cast<std::chrono::seconds>(at));
        return static_cast<int>(info.offset.count());
    } catch (...) {
        return 0;
    }
}

}  // namespace os
