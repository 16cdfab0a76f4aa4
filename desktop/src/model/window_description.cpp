/*
 * Builds Point & Ask's window context as at most one line, naming the app and, when present, its
 * window title.
 */
#include "model/window_description.h"

namespace point_ask {

std::vector<std::string> describe_window(const std::optional<model::AppContext>& context) {
    if (!context || context->name.empty()) return {};
    std::string line = "App: " + context->name;
    if (context->window) line += ", window \"" + *context->window + "\"";
    return {line};
}

}  // namespace point_ask
