#include "app/services.h"

#include "os/single_instance_server.h"

namespace app {
namespace {

constexpr const char* kNoTray = "Desktop integration: couldn't create the tray window";

// No tray window exists yet: the tray commands are dropped, the notice says
// so and the tray capability stays off. No hotkey registers, no link opens,
// nothing starts at sign-in, no conversations are saved yet, and no update
// source is known. The single-instance server runs for real.
class StandInServices final : public Services {
public:
    void show_tray_icon(WorkerSender sender) override { sender.send(WorkerMessage::Notice{kNoTray}); }
    void set_hotkeys(WorkerSender sender, std::string, std::string) override {
        sender.send(WorkerMessage::Hotkeys{false});
    }
    void set_tray_menu(std::vector<TrayItem>) override {}
    pv::Status shell_open(const std::string&) override {
        return pv::Error("this copy of Pyrvane can't open links yet");
    }
    void start_pipe_server(WorkerSender sender) override {
        os::spawn_pipe_server(os::PipeServerPosts{
            [sender](std::string word) { return sender.send(WorkerMessage::Activate{std::move(word)}); },
            [sender](std::string text) { sender.send(WorkerMessage::Notice{std::move(text)}); }});
    }
    bool open_at_login_enabled() override { return false; }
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
