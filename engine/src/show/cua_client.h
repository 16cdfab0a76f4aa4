// The body of one "show-cua" thread: the driver's MCP child, the handshake,
// the calls one at a time in queue order, and the end of the child.
//
// Threads: runs on its own thread; see cua_session.h.
#pragma once

#include <future>

#include "common/result.h"
#include "computer/driver_status.h"
#include "runtime/channel.h"
#include "show/cua_session.h"

namespace show::cua {

// Starts the child and shakes hands, reports the outcome on `ready` (exactly
// once), then serves the queue until every sender is gone and ends the child
// with its group. After a start-up failure it ends at once.
void run_session(const computer::DriverCommand& command, std::promise<pv::Status> ready,
                 runtime::Receiver<CuaRequest> queue);

}  // namespace show::cua
