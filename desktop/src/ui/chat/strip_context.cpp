/*
 * Cuts a first message at the earliest of a fixed set of context markers.
 */
#include "ui/chat/strip_context.h"

#include <algorithm>
#include <array>

namespace ui::chat {

namespace {

constexpr std::array<std::string_view, 5> kMarkers = {
    "\n\nYou're connected to Vesmark Bus",        "\n\n(Started from Vesmark Pyrvane",
    "\n\nFor context, a screenshot of my screen", "\n\nWhat this Mac already has",
    "\n\nWhat this computer already has",
};

}  // namespace

std::string_view strip_context(std::string_view text) {
    std::size_t cut = text.size();
    // find returns npos for an absent marker, which exceeds the size, so min keeps the cut at the
    // end unless a marker occurs earlier.
    for (std::string_view marker : kMarkers) cut = std::min(cut, text.find(marker));
    return text.substr(0, cut);
}

}  // namespace ui::chat
