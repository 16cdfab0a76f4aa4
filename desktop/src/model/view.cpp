/*
 * Converts between View values and their wire words, using the enumerator's position as its index
 * into kViewWords.
 */
#include "model/view.h"

#include <cstddef>

namespace model {

std::string_view view_word(View view) { return kViewWords[static_cast<std::size_t>(view)]; }

std::optional<View> view_from_word(std::string_view word) {
    for (std::size_t i = 0; i < kViewWords.size(); ++i) {
        if (kViewWords[i] == word) return static_cast<View>(i);
    }
    return std::nullopt;
}

}  // namespace model
