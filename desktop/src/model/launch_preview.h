// The preview of a session about to be started, shown until the launch has
// gone through or failed.
#pragma once

#include <optional>
#include <string>

namespace model {

struct LaunchPreview {
    std::string kind;                  // the agent kind to launch
    std::string prompt;                // the prompt as sent, context included
    std::string folder;                // the folder it starts in
    std::optional<std::string> error;  // why the launch failed

    bool operator==(const LaunchPreview&) const = default;
};

}  // namespace model
