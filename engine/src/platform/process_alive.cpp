#include "platform/process_alive.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <string>

#include "common/proc_time.h"

namespace platform {

namespace {

// The kernel's own default when its setting cannot be read.
constexpr std::uint32_t kDefaultPidMax = 4'194'304;

}  // namespace

std::uint32_t largest_pid() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    std::string text;
    if (!(in >> text)) return kDefaultPidMax;
    std::uint32_t max = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), max);
    if (ec != std::errc() || end != text.data() + text.size() || max < 2) return kDefaultPidMax;
    // pid_max is one past the largest id the kernel hands out.
    return max - 1;
}

bool process_alive(std::uint32_t pid) {
    if (pid == 0 || pid > largest_pid()) return false;
    if (pid > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return false;
    return pv::process_alive(static_cast<int>(pid));
}

}  // namespace platform
