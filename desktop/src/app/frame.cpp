// One frame of the desktop, in its fixed order: what the engine and the
// workers posted, the timers, the windows, the actions collected while
// drawing, and the time until the next frame.
#include "app/app.h"
#include "app/assistant/flow.h"
#include "app/windows/pill_window.h"

namespace app {

using pv::json::Value;

namespace {

constexpr std::chrono::milliseconds kFastFrame{16};
constexpr std::chrono::milliseconds kIdleFrame{250};
constexpr std::chrono::milliseconds kAfterPanelOpened{120};
constexpr std::chrono::seconds kAskTaskWait{20};
constexpr std::chrono::seconds kAskArchiveQuiet{1};
constexpr std::chrono::seconds kChatHistoryEvery{2};
constexpr std::chrono::seconds kUpdateCheckEvery{86400};
constexpr std::chrono::seconds kFirstUpdateCheckAfter{30};

constexpr const char* kSessionStarted = "Session started. It shows in Your agents when it's up.";
constexpr const char* kAgentsUnknown =
    "Pyrvane couldn't check which agents this computer has, so nothing was started. Try again in a moment.";

bool due(const std::optional<Instant>& at, Instant now) { return at && now >= *at; }

}  // namespace

void App::update() {
    // 1-3. The engine's messages, the events set aside, the workers' messages.
    take_engine_messages();
    for (const Value& event : engine->take_pending_events()) handle_engine_event(event);
    while (auto message = worker_channel_->try_receive()) handle_worker_message(std::move(*message));

    // 4-15. Timers.
    run_timers();

    // 16. The tray menu (handed to the tray only when it changed).
    update_tray_menu();

    // 17. Analytics: the daily-active count while the engine is connected,
    // then the sender's turn.
    backends->analytics_frame(engine_ready, agents_per_kind());

    // 18. A waiting activation word, once the installed agents are known.
    if (model.new_session.installed && pending_activation) {
        std::string word = std::move(*pending_activation);
        pending_activation.reset();
        handle_activation(word);
    }

    // 19-21. Images, scale and the Show me overlay.
    scale = toolkit_->scale();
    if (windows::WindowLayer* layer = toolkit_->window_layer()) show_overlay_window(*layer);

    // 22-24. The windows.
    ++frames;
    if (windows::WindowLayer* layer = toolkit_->window_layer()) {
        run_windows(*layer);
        pill_dragging = windows.pill.dragging;
        pill_animating = windows::pill_snapping(windows.pill);
        pill_hovered = windows.pill.hovered;
    }

    // 25. The actions collected while drawing, in order.
    std::vector<Action> taken;
    taken.swap(actions);
    for (Action& action : taken) apply_action(std::move(action));
    // A panel opened by a click on the pill takes the keyboard: the click
    // gave the focus to the pill, and the user is about to type in the panel.
    if (std::exchange(pill_acted, false) && model.panel) windows.panel.focus_once = true;

    // 26. The next frame.
    toolkit_->request_repaint_after(next_frame_after());
}

void App::run_timers() {
    const Instant now = clock_->now();

    if (due(toast_until, now)) {
        toast_until.reset();
        model.toast.reset();
    }
    if (due(harness_try_until, now)) {
        harness_try_until.reset();
        if (harness_held) model.harness = std::move(*std::exchange(harness_held, std::nullopt));
    }

    // 5. The open chat's history, again once the last request is 2 s old.
    if (model.chat && now - history_requested_at >= kChatHistoryEvery) request_chat_history();

    if (due(launch_settle_at, now)) {
        launch_settle_at.reset();
        retry_launch.reset();
        if (model.launch_preview) {
            model.launch_preview.reset();
            if (!model.chat) {
                set_view(model::View::Agents);
                set_toast(kSessionStarted);
            }
        }
    }

    run_ask_timers();
    run_model_timers();

    if (due(point_ask.start_at, now)) {
        point_ask.start_at.reset();
        start_point_ask();
    }

    if (due(show_me.next_at, now)) {
        show_me.next_at.reset();
        hide_window_by_title();
        if (show_me.run_id) {
            (void)engine->write_line(Value::object({{"type", Value::string("show.next"), {}},
                                                    {"runId", Value::string(*show_me.run_id), {}},
                                                    {"step", Value::u64(show_me.step), {}}}));
        }
    }

    if (show_me.overlay_title && clock_->now_millis() >= show_me.overlay_until_ms) {
        hide_window_by_title();
        if (model.guide && model.guide->is_object()) {
            for (auto& member : model.guide->members())
                if (member.key == "live") member.value = Value::boolean(false);
        }
    }

    run_update_timers();
}

void App::run_ask_timers() {
    const Instant now = clock_->now();

    // 7. A task queued until the installed agents are known.
    if (ask.queued_task) {
        if (model.new_session.installed) {
            auto task = std::move(*ask.queued_task);
            ask.queued_task.reset();
            if (task.start) task.start();
        } else if (now - ask.queued_task->queued_at >= kAskTaskWait) {
            std::uint64_t turn_id = ask.queued_task->turn_id;
            ask.queued_task.reset();
            for (auto& turn : model.assistant.turns)
                if (turn.id == turn_id) turn.task_problem = kAgentsUnknown;
        }
    }

    // 8. The task an answer proposed.
    if (model.assistant.pending_task) assistant::launch_task(*this);

    // 9. The chat of the thread's task agent, followed while the Ask view shows.
    assistant::run_watch(*this);

    // 10. The thread is archived once, a second after its turns last changed.
    if (model.assistant.turns != ask.last_seen_turns) {
        ask.last_seen_turns = model.assistant.turns;
        ask.turns_changed_at = now;
    } else if (ask.turns_changed_at && now - *ask.turns_changed_at >= kAskArchiveQuiet) {
        ask.turns_changed_at.reset();
        if (archive_conversation) archive_conversation(*this);
    }
}

void App::run_update_timers() {
    const Instant now = clock_->now();

    bool check_due =
        !updates.last_automatic_check || now - *updates.last_automatic_check >= kUpdateCheckEvery;
    if (check_due && model.prefs.automatic_updates && !updates.check_running &&
        now - started_at > kFirstUpdateCheckAfter && !updates.installed &&
        services_->update_sources_known()) {
        updates.automatic = true;
        updates.last_automatic_check = now;
        updates.check_running = true;
        services_->start_update_check(worker_sender());
    }

    bool idle = !model.panel && !model.pill_expanded && !dictation.recording && !dictation.preparing &&
                model.point_ask.phase == model::PointAskPhase::Closed;
    if (updates.installed && idle) {
        auto path = std::move(*updates.installed);
        updates.installed.reset();
        restart_into_new_version(path);
    }
}

std::vector<std::pair<std::string, std::uint64_t>> App::agents_per_kind() const {
    std::vector<std::pair<std::string, std::uint64_t>> kinds;
    for (const model::Agent& agent : model.agents) {
        auto it =
            std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == agent.kind; });
        if (it == kinds.end()) {
            kinds.emplace_back(agent.kind, 1);
        } else {
            ++it->second;
        }
    }
    return kinds;
}

void App::restart_into_new_version(const std::filesystem::path& program) {
    auto started = services_->restart_into(program);
    if (started.ok()) {
        quit_ = true;
    } else {
        set_toast("Update failed: couldn't start the new version: " + started.error().full_text());
    }
}

std::chrono::milliseconds App::next_frame_after() const {
    const Instant now = clock_->now();
    bool panel_just_opened = panel_opened_at && now - *panel_opened_at < kAfterPanelOpened;
    if (pill_dragging || pill_animating || pill_hovered || panel_just_opened) return kFastFrame;
    return kIdleFrame;
}

}  // namespace app
