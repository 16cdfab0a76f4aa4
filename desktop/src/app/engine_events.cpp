// Engine events. The engine's greeting is handled here; the other events
// (snapshots, cards, results of requests, routines, the link, the harness,
// computer use, the toolkit and the installed agents) are read by the
// event handler that fills the rest of the view model.
#include "app/app.h"

namespace app {

using pv::json::Value;

namespace {

constexpr std::uint64_t kProtocol = 3;

bool offers_protocol(const Value& event) {
    const Value* protocol = event.find_last("protocol");
    return protocol != nullptr && protocol->is_number() && protocol->num_kind() == pv::json::NumKind::U64 &&
           protocol->as_u64() == kProtocol;
}

}  // namespace

void App::handle_engine_event(const Value& event) {
    if (!event.is_object()) return;
    const Value* type = event.find_last("type");
    if (type == nullptr || !type->is_string()) return;
    if (type->as_string() == "hello") {
        if (offers_protocol(event)) {
            engine_ready = true;
            model.engine = model::EngineHealth{model::EngineHealth::State::Ready, {}};
        } else {
            engine_ready = false;
            model.engine =
                model::EngineHealth::failed("this engine speaks a different protocol; reinstall Pyrvane");
        }
        return;
    }
    // The remaining events are handled here once the view model's event
    // handler lands.
}

}  // namespace app
