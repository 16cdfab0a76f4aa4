// The preview of a session about to be started, shown until the launch has
// gone through or failed.
#pragma once

#include <optional>
#include <string>

#include "common/json/fields.h"

namespace model {

struct LaunchPreview {
    std::string kind;                  // the agent kind to launch
    std::string prompt;                // the prompt as sent, context included
    std::string folder;                // the folder it starts in
    std::optional<std::string> error;  // why the launch failed

    bool operator==(const LaunchPreview&) const = default;
    static const pv::json::Table<LaunchPreview>& json_table();  // kind, prompt, folder, error
};

}  // namespace model
