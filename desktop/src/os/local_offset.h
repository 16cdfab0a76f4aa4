// The computer's offset from UTC: the zone that TZ names (else the one of
// /etc/localtime), read through the date/tz library over the system's
// tzdata, at a given instant (daylight saving time included).
//
// Threads: any; reads the environment and the file system.
#pragma once

#include <chrono>

namespace os {

// Seconds east of UTC at `at`; 0 when the zone is unknown or does not read.
int local_utc_offset(std::chrono::system_clock::time_point at);

}  // namespace os
