// The request dispatcher: what the serve loop does with each request line
// that reads as a Request. It runs on the loop thread, changes the loop state
// directly and never waits for a worker.
#pragma once

#include "model/request.h"
#include "serve/serve_loop.h"

namespace serve {

// Acts on one request. False when the loop ends (`shutdown`).
bool dispatch(model::Request request, LoopState& state, const LoopIo& io);

}  // namespace serve
