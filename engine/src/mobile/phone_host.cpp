/*
 * Gives the phone host its clocks and log output, each from the injected dependency when set,
 * otherwise from the system.
 */
#include "mobile/phone_host.h"

#include <iostream>

#include "platform/support.h"

namespace mobile::host {

Clock::time_point PhoneHost::now() const { return deps.now ? deps.now() : Clock::now(); }

std::uint64_t PhoneHost::wall_ms() const { return deps.wall_ms ? deps.wall_ms() : platform::unix_millis(); }

void PhoneHost::log(std::string_view line) const {
    if (deps.log) {
        deps.log(line);
    } else {
        std::cerr << line << '\n';
    }
}

}  // namespace mobile::host
