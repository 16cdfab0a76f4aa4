#include "app/services.h"

#include "os/autostart.h"
#include "os/shell.h"
#include "os/single_instance_server.h"

namespace app {
namespace {

constexpr const char* kNoTray = "Desktop integration: couldn't create the tray window";

// No tray window exists yet: the tray commands are dropped, the notice says
// so and the tray capability stays off. No hotkey registers, no conversations
// are saved yet, and no update source is known. Links, files and folders open
// through the shell services, start at sign-in is the autostart entry and the
// single-instance server runs for real.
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
        sender.send(
            WorkerMessage::UpdateChecked{pv::Error("this copy of Pyrvane can't check for updates yet")});
    }
    pv::Status restart_into(const std::filesystem::path&) override {
        return pv::Error("this copy of Pyrvane can't start another version of itself");
    }
};

}  // namespace

std::unique_ptr<Services> desktop_services() { return std::make_unique<StandInServices>(); }

}  // namespace app
