// The context paragraphs the engine appends to the first message of a
// session it starts for the user are not shown in the user's bubble.
#pragma once

#include <string_view>

namespace ui::chat {

// The text before the earliest context marker (each marker starts with two
// line feeds), or the whole text when none occurs.
std::string_view strip_context(std::string_view text);

}  // namespace ui::chat
