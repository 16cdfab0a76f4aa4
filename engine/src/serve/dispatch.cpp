#include "serve/dispatch.h"

#include "serve/cards_events.h"

namespace serve {

bool dispatch(model::Request request, LoopState& state, const LoopIo& io) {
    using R = model::Request;
    if (std::holds_alternative<R::Shutdown>(request.v)) return false;
    if (std::holds_alternative<R::Refresh>(request.v)) {
        state.scan_deadline = io.clock->now();  // the next turn asks for a scan
        return true;
    }
    if (auto* answer = std::get_if<R::CardAnswer>(&request.v)) {
        io.write_event(card_result(state.cards.get(), *answer));
        return true;
    }
    // The other requests are acted on by their handlers as those are built;
    // until then a request without a handler gets no answer.
    return true;
}

}  // namespace serve
