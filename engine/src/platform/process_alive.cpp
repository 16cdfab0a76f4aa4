#include "platform/process_alive.h"

#include <limits>

#include "common/proc_time.h"

namespace platform {

bool process_alive(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return false;
    return pv::process_alive(static_cast<int>(pid));
}

}  // namespace platform
