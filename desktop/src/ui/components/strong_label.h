// The label of the panel's toast box: the text in Inter Regular 12 at 90 %
// white, and the area held to the full available width so that the box
// spans the panel.
#pragma once

#include <string_view>

namespace components {

void strong_label(std::string_view text);

}  // namespace components
