// analytics.json: whether usage analytics is on, the install id, the
// signed-in user's id once known, and the UTC day of the last daily-active
// event.
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace analytics {

struct Saved {
    bool enabled = true;
    std::string install_id;
    std::optional<std::string> user_id;
    std::string last_active;  // "YYYY-MM-DD", empty before the first

    bool operator==(const Saved&) const = default;
};

// Reads an object (keys in any order, others ignored; a repeated key or a
// value of the wrong type fails) or an array of the values in key order
// (missing trailing values take their defaults; more than four fail).
pv::Result<Saved> read_saved(std::string_view text);

// One line of compact JSON, keys in the order enabled, install_id, user_id
// (null when none), last_active.
std::string saved_text(const Saved& saved);

}  // namespace analytics
