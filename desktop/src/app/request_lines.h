// The request objects whose shape is fixed beyond their `type`, for the
// writers that build them: a launch always carries all twelve of its keys
// (absent values as null, never left out, and never a time-out of its own,
// so the engine takes its default), and a send always carries its key.
// App::send_request adds the `requestId`.
//
// Threads: any.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"

namespace app {

struct LaunchLine {
    std::string kind;                       // the agent kind
    std::string cwd;                        // the folder it starts in
    std::string prompt;                     // the first message
    std::optional<std::string> screenshot;  // a picture file for the first message
    std::vector<std::string> images;        // more picture files
    std::optional<std::string> model;       // none: the agent's own default
    std::optional<std::string> context;     // what the task's app showed
    bool toolkit = false;
    bool bus = false;
    bool computer = false;
    bool ask_first = false;
    bool background = false;
};

// {"type": "launch", kind, cwd, prompt, screenshot, images, model, context,
// toolkit, bus, computer, askFirst, background}.
pv::json::Value launch_request(const LaunchLine& line);

// {"type": "send", agentId, text, key}: key null when there is none.
pv::json::Value send_text_request(const std::string& agent_id, const std::string& text,
                                  const std::optional<std::string>& key);

}  // namespace app
