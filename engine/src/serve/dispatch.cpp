#include "serve/dispatch.h"

namespace serve {

bool dispatch(model::Request request, LoopState& state, const LoopIo& io) {
    using R = model::Request;
    if (std::holds_alternative<R::Shutdown>(request.v)) return false;
    if (std::holds_alternative<R::Refresh>(request.v)) {
        state.scan_deadline = io.clock->now();  // the next turn asks for a scan
        return true;
    }
    // The other requests are acted on by their handlers as those are built;
    // until then a request without a handler gets no answer.
    return true;
}

}  // namespace serve
