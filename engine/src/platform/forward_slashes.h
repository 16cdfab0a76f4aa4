// Folder texts as the engine compares them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A copy of `text` with every backslash turned into a forward slash and every
// forward slash at the end removed ("C:\work\app\" gives "C:/work/app").
std::string forward_slashes(std::string_view text);

}  // namespace platform
