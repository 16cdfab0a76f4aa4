// The desktop services the App starts at start-up and calls from its frame
// that belong to other parts of the program: the tray and its menu, the
// global hotkeys, the single-instance server, start at sign-in, the saved
// Ask conversations, the update check and the restart into a new version.
// desktop_services() gives the program's own; tests give fakes.
//
// Threads: the UI thread; the senders go to threads the services start.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/channel.h"
#include "app/workers/message.h"
#include "common/result.h"
#include "model/app_context.h"
#include "model/ask/ask.h"
#include "os/engine/channel.h"

namespace app {

using WorkerSender = Channel<WorkerMessage>::Sender;

// One item of the tray menu: its label and id; no label is a separator.
using TrayItem = std::pair<std::string, std::string>;

class Services {
public:
    virtual ~Services() = default;

    // Shows the tray icon; the tray thread reports through `sender` whether
    // the icon is shown.
    virtual void show_tray_icon(WorkerSender sender) = 0;
    // Registers the two global hotkeys; reported through `sender`.
    virtual void set_hotkeys(WorkerSender sender, std::string message_hotkey,
                             std::string point_ask_hotkey) = 0;
    // Replaces the tray icon's menu.
    virtual void set_tray_menu(std::vector<TrayItem> items) = 0;
    // Where the engine reader's agent notifications go (none: nowhere);
    // a click on one comes back through `sender` as an activation word.
    virtual std::shared_ptr<os::NotificationSink> notification_sink(WorkerSender) { return nullptr; }
    // Writes or removes the entry that starts this program at sign-in.
    virtual pv::Status set_open_at_login(bool) {
        return pv::Error("this copy of Pyrvane can't change what starts at sign-in");
    }
    // Opens a link (http, https or mailto) with the desktop's opener.
    virtual pv::Status shell_open(const std::string& link) = 0;
    // Opens the desktop's notification settings.
    virtual pv::Status open_notification_settings() {
        return pv::Error("this copy of Pyrvane can't open the notification settings");
    }
    // Opens a file, a folder or a mail link with its default program.
    virtual pv::Status shell_open_path(const std::string& path) = 0;
    // Shows a file in the file manager, selected.
    virtual pv::Status reveal_in_explorer(const std::string& path) = 0;
    // Starts the server that takes activation words from later launches.
    virtual void start_pipe_server(WorkerSender sender) = 0;
    // Whether the desktop starts at sign-in.
    virtual bool open_at_login_enabled() = 0;
    // The saved Ask conversations (the loader handles a missing file itself).
    virtual std::vector<model::Conversation> load_conversations(const std::filesystem::path& path) = 0;
    // Starts the update check; its result comes back through `sender`.
    virtual void start_update_check(WorkerSender sender) = 0;
    // Starts the installed program at `path` in place of this one. On success
    // the App quits.
    virtual pv::Status restart_into(const std::filesystem::path& path) = 0;
    // Whether a release source is configured; the automatic daily check is
    // skipped while none is.
    virtual bool update_sources_known() { return true; }
    // The application in front, for a new session's task; none when it
    // cannot be named.
    virtual std::optional<model::AppContext> foreground_app() { return std::nullopt; }
};

// Starts the desktop program at `program` on its own, with
// `--restart-after <our pid>` and without PYRVANE_ENGINE; the system's error
// when it cannot start.
pv::Status start_new_version(const std::filesystem::path& program);

// The services as this build has them (see the source for which are still
// missing and how each fails).
std::unique_ptr<Services> desktop_services();

}  // namespace app
