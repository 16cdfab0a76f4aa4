// The panel's views. A view is named by one word on the wire: in saved view
// models (`panel`), in activation words and in panel events.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json/fields.h"

namespace model {

// What the panel shows; the model holds none when the panel is closed.
enum class View : std::uint8_t {
    Inbox,       // "inbox": agents whose turn is new or earlier
    Agents,      // "agents": every watched agent
    NewSession,  // "newSession": the New Session form
    Vesmark,     // "vesmark": the link to Vesmark Desktop
    Assistant,   // "assistant": Ask Pyrvane
    Routines,    // "routines": the routines and their editor
    ShowMe,      // "showMe": the Show me guide
};
inline constexpr std::array<std::string_view, 7> kViewWords = {
    "inbox", "agents", "newSession", "vesmark", "assistant", "routines", "showMe"};

// The view's word.
std::string_view view_word(View view);

// The view a word names, compared whole and case-sensitively ("new_session"
// and "Inbox" name none).
std::optional<View> view_from_word(std::string_view word);

}  // namespace model

namespace pv::json {

template <>
struct WordTable<model::View> {
    static constexpr const auto& words = model::kViewWords;
};

}  // namespace pv::json
