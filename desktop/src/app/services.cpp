#include "app/services.h"

#include <unistd.h>

#include "app/workers/spawn.h"
#include "os/autostart.h"
#include "os/shell.h"
#include "os/single_instance_server.h"
#include "platform/child_starter.h"
#include "updater/fetch.h"

namespace app {
namespace {

constexpr const char* kNoTray = "Desktop integration: couldn't create the tray window";

// No tray window exists yet: the tray commands are dropped, the notice says
// so and the tray capability stays off. No hotkey registers and no
// conversations are saved yet. Links, files and folders open through the
// shell services, start at sign-in is the autostart entry, the
// single-instance server runs, the update check asks the configured release
// sources and a restart starts the new program, all for real.
class StandInServices final : public Services {
public:
    void show_tray_icon(WorkerSender sender) override { sender.send(WorkerMessage::Notice{kNoTray}); }
    void set_hotkeys(WorkerSender sender, std::string, std::string) override {
        sender.send(WorkerMessage::Hotkeys{false});
    }
    void set_tray_menu(std::vector<TrayItem>) override {}
    pv::Status shell_open(const std::string& link) override { return os::shell_open(link); }
    pv::Status shell_open_path(const std::string& path) override { return os::shell_open_path(path); }
    pv::Status reveal_in_explorer(const std::string& path) override { return os::reveal_in_explorer(path); }
    void start_pipe_server(WorkerSender sender) override {
        os::spawn_pipe_server(os::PipeServerPosts{
            [sender](std::string word) { return sender.send(WorkerMessage::Activate{std::move(word)}); },
            [sender](std::string text) { sender.send(WorkerMessage::Notice{std::move(text)}); }});
    }
    bool open_at_login_enabled() override { return os::open_at_login_enabled(); }
    std::vector<model::Conversation> load_conversations(const std::filesystem::path&) override { return {}; }
    void start_update_check(WorkerSender sender) override {
        worker::spawn([sender = std::move(sender)]() mutable {
            sender.send(WorkerMessage::UpdateChecked{updater::fetch_manifest()});
        });
    }
    pv::Status restart_into(const std::filesystem::path& path) override { return start_new_version(path); }
    bool update_sources_known() override { return updater::configured_sources().any(); }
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

std::unique_ptr<Services> desktop_services() { return std::make_unique<StandInServices>(); }

}  // namespace app
