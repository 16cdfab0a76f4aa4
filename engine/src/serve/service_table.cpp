#include "serve/service_table.h"

#include <algorithm>

#include "bus/bus_program.h"
#include "computer/computer_prepare.h"
#include "harness/ensure.h"
#include "harness/status.h"
#include "harness/token_file.h"
#include "launch/installed.h"
#include "launch/launch_task.h"
#include "models/model_list.h"
#include "toolkit/toolkit.h"

namespace serve {

std::shared_ptr<const EngineServices> engine_services() {
    auto s = std::make_shared<EngineServices>();
    s->launch_task = [](const model::requests::Launch& r, const std::optional<std::string>& toolkit,
                        runtime::Clock::time_point deadline) -> pv::Result<LaunchStarted> {
        launch::LaunchTask task{.kind = r.kind,
                                .folder = r.cwd,
                                .prompt = r.prompt,
                                .model = r.model,
                                .background = r.background,
                                .deadline = deadline,
                                .options = {}};
        if (r.screenshot) task.options.screenshot = *r.screenshot;
        task.options.context = r.context;
        task.options.toolkit = toolkit;
        task.options.images.assign(r.images.begin(), r.images.end());
        task.options.bus = r.bus;
        task.options.computer = r.computer;
        task.options.ask_first = r.ask_first;
        const launch::LaunchOutcome out = PV_TRY(launch::launch_task(task));
        return LaunchStarted{out.session, out.launch_id, out.warning, out.unseen};
    };
    s->run_launcher = [](const launch::LaunchTask& task) { return launch::launch_task(task); };
    s->read_toolkit = [] { return toolkit::read(); };
    s->refresh_toolkit = []() -> pv::Result<std::string> {
        auto path = PV_TRY(toolkit::refresh());
        return path.string();
    };
    s->fetch_models = [](model::AgentKind kind) -> pv::Result<std::vector<runtime::EngineEvent>> {
        auto list = PV_TRY(models::fetch_catalogue(kind));
        std::vector<runtime::EngineEvent> out;
        for (const models::ModelOption& m : list)
            out.push_back(runtime::EngineEvent::parse(pv::json::compact(m.to_value())));
        return out;
    };
    s->prepare_bus = []() -> pv::Status {
        PV_TRY(bus::program_path());
        return pv::ok();
    };
    s->computer_status_event = [](std::string_view status, const std::optional<std::string>& message) {
        return computer::status_event(status, message);
    };
    s->prepare_computer = [](std::uint64_t generation, bool enabled, bool restart) {
        computer::prepare_worker(generation, enabled, restart, runtime::write_event);
    };
    s->installed_report = [] { return runtime::EngineEvent::parse(launch::installed_report().serialize()); };
    s->harness_status = [] {
        // Found on the computer: the program search (which also starts the
        // Codex prewarm once), not an override or this engine's own install.
        const auto kinds = launch::installed_kinds_report().kinds;
        const bool found = std::find(kinds.begin(), kinds.end(), model::AgentKind::Vesmark) != kinds.end();
        return runtime::EngineEvent(harness::status(found).to_value());
    };
    s->ensure_harness = []() -> pv::Status {
        auto installed = harness::ensure_installed();
        if (!installed) return std::move(installed).error();
        return {};
    };
    s->write_token_file = [](std::optional<std::pair<std::string, std::uint64_t>> token) {
        if (token)
            harness::write_token_file(harness::AccountSession{std::move(token->first), token->second});
        else
            harness::write_token_file(std::nullopt);
    };
    return s;
}

}  // namespace serve
