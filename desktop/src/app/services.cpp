#include "app/services.h"

#include <unistd.h>

#include <mutex>

#include "app/assistant/saved.h"
#include "app/workers/spawn.h"
#include "os/autostart.h"
#include "os/foreground_app.h"
#include "os/shell.h"
#include "os/single_instance/server.h"
#include "os/tray/tray.h"
#include "platform/child_starter.h"
#include "platform/detached_child.h"
#include "updater/fetch.h"

namespace app {
namespace {

// The tray thread, started on first use with the sender it then gets; its
// news becomes worker messages.
class TrayLink {
public:
    std::shared_ptr<os::Tray> get(const WorkerSender& sender) {
        std::lock_guard lock(mu_);
        if (!tray_) {
            os::TrayPosts posts{
                [sender](std::string word) { return sender.send(WorkerMessage::Activate{std::move(word)}); },
                [sender] { return sender.send(WorkerMessage::Quit{}); },
                [sender](std::string text) { sender.send(WorkerMessage::Notice{std::move(text)}); },
                [sender](bool shown) { sender.send(WorkerMessage::TrayIcon{shown}); },
                [sender](bool registered) { sender.send(WorkerMessage::Hotkeys{registered}); },
            };
            tray_ = os::Tray::start(std::move(posts));
            tray_->set_menu(menu_);
        }
        return tray_;
    }
    void set_menu(std::vector<os::TrayMenuItem> items) {
        std::lock_guard lock(mu_);
        if (tray_)
            tray_->set_menu(std::move(items));
        else
            menu_ = std::move(items);
    }

private:
    std::mutex mu_;
    std::shared_ptr<os::Tray> tray_;      // guarded by mu_
    std::vector<os::TrayMenuItem> menu_;  // the menu set before the tray started; guarded by mu_
};

// Agent notifications, from the engine reader thread, as tray commands.
class TraySink final : public os::NotificationSink {
public:
    explicit TraySink(std::shared_ptr<os::Tray> tray) : tray_(std::move(tray)) {}
    void notify(const std::string& id, const std::string& title, const std::string& body) override {
        tray_->command(os::tray_commands::Notify{id, title, body});
    }

private:
    std::shared_ptr<os::Tray> tray_;
};

// The program's path for the entry that starts it at sign-in.
pv::Result<std::filesystem::path> own_program() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return pv::Error("couldn't find Pyrvane's own program: " + ec.message());
    return path;
}

// The tray (icon, menu, notifications, hotkeys) runs on its own thread.
// The saved Ask conversations load from their file. Links, files and folders open through the
// shell services, start at sign-in is the autostart entry, the
// single-instance server runs, the update check asks the configured release
// sources and a restart starts the new program, all for real.
class DesktopServices final : public Services {
public:
    void show_tray_icon(WorkerSender sender) override {
        tray_.get(sender)->command(os::tray_commands::ShowIcon{});
    }
    void set_hotkeys(WorkerSender sender, std::string message, std::string point_ask) override {
        tray_.get(sender)->command(os::tray_commands::SetHotkeys{std::move(message), std::move(point_ask)});
    }
    void set_tray_menu(std::vector<TrayItem> items) override {
        std::vector<os::TrayMenuItem> menu;
        for (auto& [label, id] : items) menu.push_back({label.empty(), std::move(label), std::move(id)});
        tray_.set_menu(std::move(menu));
    }
    std::shared_ptr<os::NotificationSink> notification_sink(WorkerSender sender) override {
        return std::make_shared<TraySink>(tray_.get(sender));
    }
    pv::Status set_open_at_login(bool on) override {
        auto program = own_program();
        if (!program.ok()) return std::move(program).error();
        return os::set_open_at_login(on, *program);
    }
    pv::Status shell_open(const std::string& link) override { return os::shell_open(link); }
    // GNOME's settings page, else KDE's; each started by itself, detached.
    pv::Status open_notification_settings() override {
        if (platform::start_detached("gnome-control-center", {"notifications"}).ok()) return pv::ok();
        return platform::start_detached("systemsettings", {"kcm_notifications"});
    }
    pv::Status shell_open_path(const std::string& path) override { return os::shell_open_path(path); }
    pv::Status reveal_in_explorer(const std::string& path) override { return os::reveal_in_explorer(path); }
    void start_pipe_server(WorkerSender sender) override {
        os::spawn_pipe_server(os::PipeServerPosts{
            [sender](std::string word) { return sender.send(WorkerMessage::Activate{std::move(word)}); },
            [sender](std::string text) { sender.send(WorkerMessage::Notice{std::move(text)}); }});
    }
    bool open_at_login_enabled() override { return os::open_at_login_enabled(); }
    std::vector<model::Conversation> load_conversations(const std::filesystem::path& path) override {
        return assistant::load_conversations(path);
    }
    void start_update_check(WorkerSender sender) override {
        worker::spawn([sender = std::move(sender)]() mutable {
            sender.send(WorkerMessage::UpdateChecked{updater::fetch_manifest()});
        });
    }
    pv::Status restart_into(const std::filesystem::path& path) override { return start_new_version(path); }
    bool update_sources_known() override { return updater::configured_sources().any(); }
    std::optional<model::AppContext> foreground_app() override { return os::foreground_app(); }

private:
    TrayLink tray_;
};

}  // namespace

// Detached, so the new program outlives this one, which it waits for; the
// engine of this program is not handed on.
pv::Status start_new_version(const std::filesystem::path& program) {
    platform::ChildOptions options;
    options.program = program.string();
    options.lookup = platform::ChildLookup::as_given;
    options.args = {"--restart-after", std::to_string(::getpid())};
    options.env = {{"PYRVANE_ENGINE", std::nullopt}};
    options.streams = platform::ChildStreams::null;
    options.group = platform::ChildGroup::session;
    options.detached = true;
    auto started = platform::start_child(options);
    if (!started.ok()) return std::move(started).error();
    return pv::ok();
}

std::unique_ptr<Services> desktop_services() { return std::make_unique<DesktopServices>(); }

}  // namespace app
