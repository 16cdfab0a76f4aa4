/*
 * Builds a shortcut's display label by splitting the stored text on '+', passing each part through
 * upper_first and joining the parts back with '+'.
 */
#include "model/hotkey_label.h"

#include "model/agents/kinds.h"

namespace model {

std::string hotkey_label(std::string_view stored) {
    if (stored == "none") return "None";
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t plus = stored.find('+', start);
        // When no '+' is left, npos as the count makes substr take the rest, so the last part is
        // kept; "ctrl+alt+space" yields the parts ctrl, alt and space.
        out += upper_first(stored.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) break;
        out += '+';
        start = plus + 1;
    }
    return out;
}

}  // namespace model
