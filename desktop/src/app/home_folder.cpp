/*
 * Finds the home folder through an environment lookup, with getenv as the default lookup.
 */
#include "app/home_folder.h"

#include <cstdlib>

namespace app {

std::string home_folder(const pv::EnvLookup& env) {
    // USERPROFILE counts only when it begins with '/'. Otherwise HOME is used, even when
    // USERPROFILE is set.
    if (const char* profile = env("USERPROFILE"); profile != nullptr && profile[0] == '/') return profile;
    if (const char* home = env("HOME"); home != nullptr) return home;
    return {};
}

std::string home_folder() {
    return home_folder([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace app
