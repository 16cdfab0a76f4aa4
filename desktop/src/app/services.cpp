#include "app/services.h"

namespace app {
namespace {

constexpr const char* kNoTray = "Desktop integration: couldn't create the tray window";

// No tray window exists yet: the tray commands are dropped, the notice says
// so and the tray capability stays off. No hotkey registers, no instance can
// reach this one, no link, file or folder opens and none is shown in the
// file manager, nothing starts at sign-in, no conversations are saved yet,
// and no update source is known.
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
    pv::Status shell_open_path(const std::string&) override {
        return pv::Error("this copy of Pyrvane can't open files yet");
    }
    pv::Status reveal_in_explorer(const std::string&) override {
        return pv::Error("this copy of Pyrvane can't show files in the file manager yet");
    }
    void start_pipe_server(WorkerSender) override {}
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
