// The launch and model-list requests. Both name an agent kind by its word
// (model/enums.h), read byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fields.h"
#include "model/enums.h"

namespace model::requests {

// What a launch allows for preparing the session when the request gives no
// `timeoutMs`; the request server never allows more.
inline constexpr std::uint64_t kDefaultLaunchTimeoutMs = 45'000;  // ms

// `launch`: start a new agent session. The reader checks no path and no
// model id; the launcher does.
struct Launch {
    std::string request_id;                 // pairs the request with its launchResult
    AgentKind kind = AgentKind::Claude;     // which agent program to start
    std::string cwd;                        // the folder the session works in
    std::optional<std::string> prompt;      // the first message; absent when not given
    std::optional<std::string> screenshot;  // path of a screenshot taken when the session was asked for
    std::vector<std::string> images;        // paths of images the user added; empty when not given
    std::optional<std::string> model;       // the model to start with; absent for the agent's default
    std::optional<std::string> context;     // more text for the first message
    bool toolkit = false;                   // put the toolkit file into the first message
    bool bus = false;                       // connect the session to the maker's bus
    bool computer = true;                   // give the session the computer-use tools
    bool ask_first = false;                 // leave Claude Code's folder-trust question to the agent
    bool background = false;                // true: no terminal window (required on the wire)
    std::uint64_t timeout_ms = kDefaultLaunchTimeoutMs;  // ms allowed for preparing the session
    bool operator==(const Launch&) const = default;
    static const pv::json::Table<Launch>& json_table();
};

// `models`: list the models one agent kind can be started with.
struct Models {
    std::string request_id;              // pairs the request with its models event
    AgentKind kind = AgentKind::Claude;  // the agent kind whose models are asked for
    bool operator==(const Models&) const = default;
    static const pv::json::Table<Models>& json_table();
};

}  // namespace model::requests
