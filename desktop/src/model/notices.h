// The short notices of the view model: the toast on screen and the offer to
// set up dictation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json/fields.h"

namespace model {

// The one-line notice. Showing one replaces the one on screen and lasts 4 s;
// its id tells the panel one notice from the next.
struct Toast {
    std::uint64_t id = 0;  // 1 when none was shown, else the replaced notice's id plus 1
    std::string text;      // the words shown

    bool operator==(const Toast&) const = default;
    static const pv::json::Table<Toast>& json_table();  // id, text
};

// The offer to set up dictation, made when dictation was asked for while the
// speech program or its model is missing.
struct DictationOffer {
    std::string text;                      // what is missing, in the user's words
    bool point_ask = false;                // the offer belongs to Point & Ask, not to the reply field
    std::optional<std::string> recipient;  // "@handle" of the agent a reply offer is for

    bool operator==(const DictationOffer&) const = default;
    static const pv::json::Table<DictationOffer>& json_table();  // text, point_ask, recipient
};

}  // namespace model
