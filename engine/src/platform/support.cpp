/*
 * Thin wrappers over the shared folder lookup, the system clock and atomic file replacement. Each
 * path helper has a form using the default folders and one taking an environment lookup.
 */
#include "platform/support.h"

#include <chrono>

#include "common/atomic_write.h"

namespace platform {

namespace {
constexpr const char* kSupportFolderName = "Vesmark Pyrvane";
}

std::filesystem::path support_dir() { return pv::user_folders().local / kSupportFolderName; }

std::filesystem::path support_dir(const pv::EnvLookup& env) {
    return pv::user_folders(env).local / kSupportFolderName;
}

std::filesystem::path home_dir() { return pv::user_folders().profile; }

std::filesystem::path home_dir(const pv::EnvLookup& env) { return pv::user_folders(env).profile; }

std::uint64_t unix_millis() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which is clamped to 0 rather than wrapped.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

pv::Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    return pv::write_file_atomic(target, bytes);
}

}  // namespace platform
