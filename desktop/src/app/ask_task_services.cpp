// The App's calls into Ask's task flow that the engine events and the panel
// make: the task watch, a launch's result for its Ask turn, and the usage
// event of a launch.
#include "app/app.h"
#include "app/assistant/flow.h"
#include "model/debug_log.h"

namespace app {

using pv::json::Value;

void App::watch_ask_tasks() { assistant::watch_tasks(*this); }

void App::ask_launch_result(std::uint64_t turn_id, pv::Result<std::optional<std::string>> outcome) {
    assistant::on_launch_result(*this, turn_id, std::move(outcome));
}

// Usage analytics of a launch: whether it was the task of an Ask turn.
void App::capture_analytics(std::string_view event, bool task) {
    backends->capture_event(event, Value::object({{"task", Value::boolean(task), {}}}));
}

}  // namespace app
