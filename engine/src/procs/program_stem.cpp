/*
 * Cuts a path to its program name: the text after the last slash or backslash, without a trailing
 * .exe compared case-insensitively in ASCII.
 */
#include "procs/program_stem.h"

namespace procs {

namespace {

constexpr std::string_view kExe = ".exe";

bool ends_with_exe(std::string_view s) {
    if (s.size() < kExe.size()) return false;
    std::string_view tail = s.substr(s.size() - kExe.size());
    for (std::size_t i = 0; i < kExe.size(); ++i) {
        char c = tail[i];
        // Only ASCII capitals are lowered, so ".ExE" matches while every other byte is compared as
        // it is.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExe[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view program_stem(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // ".exe" is ASCII, so a match always starts on a character boundary.
    if (ends_with_exe(last)) last.remove_suffix(kExe.size());
    return last;
}

}  // namespace procs
