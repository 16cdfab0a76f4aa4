#include "app/app.h"

#include <cstdio>

#include "app/assistant/flow.h"
#include "app/made_once.h"
#include "app/state_file.h"
#include "app/workers/spawn.h"
#include "common/json/writer.h"
#include "os/installer.h"
#include "os/screenshots.h"
#include "ui/settings/welcome_window.h"
#include "ui/settings/window.h"

namespace app {

std::array<float, 4> transparent_clear_color() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

namespace {

// The capabilities of the Linux program, fixed at start; the tray and the
// hotkeys are replaced by what their thread reports. `foreground_app` stays
// false as on Windows: New Session names the application in front either
// way, and no screen offers more of its context.
model::Caps linux_caps() {
    model::Caps caps;
    caps.platform = model::Platform::Linux;
    caps.edge_pill = true;
    caps.hover_halo = true;
    caps.dictation = true;
    caps.global_hotkeys = true;
    caps.tray = false;
    return caps;
}

}  // namespace

App::App(AppParts& parts)
    : engine(std::move(parts.engine)),
      toolkit_(std::move(parts.toolkit)),
      clock_(std::move(parts.clock)),
      services_(std::move(parts.services)),
      folders_(std::move(parts.folders)) {
    backends = parts.backends ? std::move(parts.backends) : worker::desktop_backends(folders_.local);
    hand_offs = desktop_hand_offs();
    archive_conversation = [](App& app) { assistant::archive_conversation(app); };
}

App::~App() {
    // The engine goes first (its shutdown line), then the worker channel,
    // whose senders then fail.
    engine.reset();
    worker_channel_.reset();
    if (offset_warmup_.joinable()) offset_warmup_.join();
}

std::unique_ptr<App> App::create(AppParts parts) {
    std::unique_ptr<App> app(new App(parts));
    App& a = *app;
    const Instant now = a.clock_->now();

    // The state file, or the preferences seeded from settings.json.
    SavedState saved =
        load_state(a.folders_.roaming / "pyrvane-state.json", a.folders_.roaming / "settings.json");

    a.model.prefs = std::move(saved.prefs);
    a.turns = std::move(saved.turns);
    a.model.system.version = std::string(kVersion);
    a.model.system.program_folder = os::program_folder();
    a.model.engine = model::EngineHealth{};
    a.model.panel.reset();
    a.model.caps = linux_caps();
    a.paint_settings = [](ui::ScreenContext& ctx) { (void)settings::show_settings_window(ctx); };
    a.paint_welcome = [](ui::ScreenContext& ctx) { (void)settings::show_welcome_window(ctx); };

    // The saved Ask conversations and Ask's own state.
    auto conversations = a.folders_.local / "ask-pyrvane.json";
    a.model.assistant.conversations = a.services_->load_conversations(conversations);
    a.ask = assistant::initial_state(conversations);

    // The worker channel: a post wakes a frame.
    auto toolkit = a.toolkit_;
    a.worker_channel_ = std::make_unique<Channel<WorkerMessage>>([toolkit] { toolkit->request_repaint(); });

    a.ui = model::UiState{};
    a.history_requested_at = now;
    a.started_at = now;
    a.pending_activation = std::move(parts.page);

    // The saved sign-in and the own AI key, each on its worker.
    a.start_session_restore();
    a.send_own_key_command(OwnKeyCommand{OwnKeyCommand::Load{}});

    if (!a.model.prefs.welcomed) a.welcome_at = now + std::chrono::milliseconds(1500);
    a.offset_warmup_ = std::thread([] { (void)app::local_utc_offset(); });
    worker::spawn([folder = a.folders_.local / "screenshots"] {
        os::prune_screenshots(folder, std::filesystem::file_time_type::clock::now());
    });

    a.model.prefs.open_at_login = a.services_->open_at_login_enabled();
    a.services_->show_tray_icon(a.worker_sender());
    a.services_->start_pipe_server(a.worker_sender());
    a.engine->init_agent_summary(a.services_->notification_sink(a.worker_sender()),
                                 a.model.prefs.notifications, a.model.prefs.notify_finished);
    a.services_->set_hotkeys(a.worker_sender(), a.model.prefs.message_hotkey, a.model.prefs.point_ask_hotkey);
    a.update_tray_menu();
    a.start_hooks_status();
    a.check_notifications_allowed();
    return app;
}

void App::save_state() {
    if (!model.system.uninstall.idle()) return;
    auto written = write_state(folders_.roaming / "pyrvane-state.json", model.prefs, turns);
    if (!written.ok()) {
        std::string line = "Pyrvane: couldn't save preferences: " + written.error().full_text() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace app
