// The record the New Session form hands to the launch: what to start, where,
// and with which switches. The application core adds its own flags when it
// turns it into the engine's launch request. The form's code fills it in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/app_context.h"

namespace sessions {

struct SessionLaunch {
    std::optional<std::uint64_t> origin;              // set by launches other code starts; the form sets none
    std::optional<model::AppContext> app_context;     // the task's app, in task mode
    std::string kind;                                 // the agent kind
    std::string folder;                               // the folder it starts in
    std::string prompt;                               // as typed, not trimmed
    std::vector<std::filesystem::path> images;        // pictures handed over with the prompt
    std::optional<std::string> model;                 // only when the kind's list is choosable
    std::optional<std::filesystem::path> screenshot;  // the ready capture, when asked for
    std::optional<std::string> app_key;               // task mode: the app's id, or its name
    bool toolkit = false;                             // the session gets the list of local tools
    bool bus = false;                                 // the session joins the maker's bus
    bool background = false;                          // it runs inside the product, not in a terminal
};

}  // namespace sessions
