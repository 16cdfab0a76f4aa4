// The agent kind behind a program name.
#pragma once

#include <optional>
#include <string_view>

#include "model/enums.h"

namespace procs {

// The agent kind whose program is called `name`, compared byte for byte:
// case-sensitive, untrimmed, no extension handling (the caller prepares the
// name). "muse" and any name starting with "muse-bin-" are muse; the cursor
// agent is "cursor-agent". None for every other name, the empty one included.
std::optional<model::AgentKind> kind_from_name(std::string_view name);

}  // namespace procs
