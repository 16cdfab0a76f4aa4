// The engine as the App drives it: request lines, the intake of its
// messages, its death and the automatic restart.
#include "app/app.h"
#include "app/app_log.h"
#include "app/show/shared_target.h"

namespace app {

using pv::json::Value;

namespace {

constexpr std::chrono::seconds kRestartWindow{300};
constexpr std::size_t kRestartsPerWindow = 3;

constexpr const char* kLaunchLost = "Pyrvane's engine isn't running.";
constexpr const char* kModelsLost = "The engine disconnected while loading models. Retry when it reconnects.";
constexpr const char* kRoutineLost =
    "The engine disconnected. Check the saved routines before retrying; the previous outcome is unknown.";

// Sets (or replaces) the request's `requestId`.
void set_request_id(Value& request, const std::string& id) {
    for (auto& member : request.members()) {
        if (member.key == "requestId") {
            member.value = Value::string(id);
            return;
        }
    }
    request.members().push_back({"requestId", Value::string(id), {}});
}

// One line in the desktop's log for each end of an engine, with its reason.
void log_engine_end(const std::filesystem::path& local, std::string_view line) {
    append_log_to(local / "logs", std::chrono::system_clock::now(), line);
}

}  // namespace

std::optional<std::string> App::send_request(Value request) {
    if (!engine_ready || !request.is_object()) return std::nullopt;
    ++request_counter;
    std::string id = "shell-" + std::to_string(request_counter);
    set_request_id(request, id);
    auto written = engine->write_line(request);
    if (!written.ok()) {
        engine_ready = false;
        set_toast("Pyrvane's engine isn't answering: " + written.error().full_text());
        return std::nullopt;
    }
    return id;
}

void App::restart_engine() {
    restart_log.push_back(clock_->now());
    engine_ready = false;
    auto restarted = engine->restart();
    if (restarted.ok()) {
        model.engine = model::EngineHealth{model::EngineHealth::State::Restarting, {}};
    } else {
        model.engine = model::EngineHealth::failed("couldn't restart Pyrvane's engine: " +
                                                   restarted.error().full_text());
    }
}

void App::hide_window_by_title() {
    // The overlay window is asked for by each frame while a target is kept:
    // without one, the frame's end closes it.
    show_me.overlay_title.reset();
    show_me.target.reset();
    if (show_me.overlay && show_me.overlay->target)
        show::set_shared_target(*show_me.overlay->target, std::nullopt);
}

void App::take_engine_messages() {
    while (auto message = engine->try_receive()) {
        if (auto* event = std::get_if<Value>(&*message)) {
            handle_engine_event(*event);
        } else {
            handle_engine_death(std::get<pv::Error>(*message));
        }
    }
}

void App::handle_engine_death(const pv::Error& error) {
    std::string failure = error.full_text();
    task_control_sending = false;
    bool launch_lost = false;
    for (const auto& [id, entry] : pending) {
        launch_lost = launch_lost || std::holds_alternative<pending::Launch>(entry);
        if (const auto* models = std::get_if<pending::Models>(&entry)) {
            model::ModelList lost;
            lost.choosable = true;
            lost.error = kModelsLost;
            model.new_session.models[models->kind] = std::move(lost);
        }
    }
    pending.clear();
    // A launch whose result can no longer come fails, so that the next one
    // is taken.
    if (launch_lost) show_launch_error(kLaunchLost);
    if (model.routine_pending) {
        model.routine_pending.reset();
        model.routine_error = kRoutineLost;
    }
    stop_show_me();
    engine_ready = false;

    const Instant now = clock_->now();
    std::erase_if(restart_log, [&](Instant at) { return now - at >= kRestartWindow; });
    if (model.system.uninstall.idle() && restart_log.size() < kRestartsPerWindow) {
        log_engine_end(folders().local, "Pyrvane's engine ended (" + failure + "); starting it again");
        restart_engine();
    } else {
        // A removal took the local folder away: it is not made again.
        if (model.system.uninstall.idle())
            log_engine_end(folders().local, "Pyrvane's engine ended (" + failure + ")");
        // No restart: the ended engine is collected now rather than left a
        // zombie until the desktop quits.
        engine->stop();
        model.engine = model::EngineHealth::failed(std::move(failure));
    }
}

}  // namespace app
