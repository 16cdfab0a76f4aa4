// Short texts the rows and status lines share: ages, folder names, the width
// of an agent's state chip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/enums.h"

namespace components {

// "now" under a minute, then "3m", "2h", "12d"; empty without a time.
std::string relative_age(std::optional<double> time_ms, double now_ms);

// The age of a saved conversation: "5s ago", "3m ago", "2h ago", "4d ago",
// "1w ago", "1mo ago" (30 days), "1y ago" (365 days); none when `updated`
// is not an RFC 3339 time.
std::optional<std::string> recent_age(std::string_view updated, double now_ms);

// The name a folder is shown by: "Home folder" for the home folder itself
// (trailing "/" and "\" ignored, letter case counts), else its last part.
std::string path_file_name(std::string_view path, std::string_view home);

// The word of a state chip: "Working", "Your turn", "Idle", "Needs you",
// "Running" (unknown).
std::string_view state_chip_word(model::AgentState state);

// The width a state chip needs: the state's word in Medium 11 plus 11, or,
// without a state, "Recent" in Medium 10.5 plus 14.
float state_chip_width(std::optional<model::AgentState> state);

}  // namespace components
