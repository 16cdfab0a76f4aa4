// The computer's time zone as an IANA name (such as Europe/Paris), for a new
// routine's schedule.
#pragma once

#include <string>

namespace model {

// The zone TZ names when TZ is set and not empty (a leading ':' is dropped; a
// path into a zoneinfo folder gives the name below it); otherwise the zone of
// /etc/localtime. The empty text when that zone is not a name the system's
// time-zone data knows. Reads the environment and the file system; never fails.
std::string computer_time_zone();

}  // namespace model
