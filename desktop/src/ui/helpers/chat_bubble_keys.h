// The keys of chat bubbles: "<role>|<at>|<hash of the text>", with "#1",
// "#2", ... appended to the second and later messages of the same key, so
// every bubble of a chat has a distinct key within a frame.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/chat.h"

namespace ui {

std::vector<std::pair<std::string, const model::ChatMessage*>> chat_bubble_keys(
    std::span<const model::ChatMessage> messages);

}  // namespace ui
