/*
 * Resolves a program name to a file path the way exec's path search would, before any fork. A name
 * holding a '/' is taken as given; otherwise each nonempty PATH entry is tried in order.
 */
#include "platform/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int find_program(const std::string& program, const std::vector<std::string>& env, std::string& path) {
    if (program.empty()) return ENOENT;
    if (program.find('\0') != std::string::npos) return EINVAL;
    if (program.find('/') != std::string::npos) {
        path = program;
        return 0;
    }
    std::string search = kDefaultSearchPath;
    for (const auto& entry : env)
        if (entry.starts_with("PATH=")) search = entry.substr(5);
    int result = ENOENT;
    std::size_t begin = 0;
    // The test is <= so that the text after the last ':' is tried too. Example: "a:" gives "a",
    // then an empty entry that is skipped.
    while (begin <= search.size()) {
        std::size_t end = search.find(':', begin);
        if (end == std::string::npos) end = search.size();
        std::string dir = search.substr(begin, end - begin);
        begin = end + 1;
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) != 0) {
            // A non-executable match is remembered as EACCES, but the search goes on, so a later
            // executable file still wins.
            result = EACCES;
            continue;
        }
        path = std::move(candidate);
        return 0;
    }
    return result;
}

}  // namespace platform
