// The context line Point & Ask hands to its recipient: which application and
// window the user pointed at.
//
// Pure function, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/app_context.h"

namespace point_ask {

// No context, or a context with an empty name: no lines. Otherwise one line,
// "App: <name>", followed by ", window \"<title>\"" when a window title is
// present (copied unchanged, even when empty).
std::vector<std::string> describe_window(const std::optional<model::AppContext>& context);

}  // namespace point_ask
