// The one-line description of an agent in the serve log ("agent seen: ...").
#pragma once

#include <string>

#include "model/agent.h"

namespace serve {

// "{id} via {route}{pane}{host} ({state})": the route's `via` word; " pane ",
// "-L {socket} " when the pane names a socket, and the pane's target; " in "
// and the host application's name; the state's own name ("NeedsInput").
std::string agent_log_text(const model::Agent& agent);

}  // namespace serve
