/*
 * Works in two passes: backslashes become slashes, then all trailing slashes go, so "/" alone
 * becomes empty.
 */
#include "platform/forward_slashes.h"

namespace platform {

std::string forward_slashes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace platform
