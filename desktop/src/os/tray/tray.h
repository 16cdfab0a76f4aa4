// The tray: one thread of its own that owns the notification-area icon (a
// StatusNotifierItem the program serves on the session bus, with its menu
// served as com.canonical.dbusmenu), the desktop notifications
// (org.freedesktop.Notifications) and the two global hotkeys (key grabs on
// an X connection of its own). The App sends it commands; everything the
// user does there comes back through the posts.
//
// Threads: command() and set_menu() may be called from any thread; the
// posts are called on the tray thread and on the key watchers' threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace os {

inline constexpr const char* kNoTrayText = "Desktop integration: couldn't create the tray window";
inline constexpr const char* kNotShownText = "Notification: Linux didn't show it";

// One item of the icon's menu: a separator, or an entry with the label shown
// and the word sent when it is chosen.
struct TrayMenuItem {
    bool separator = false;
    std::string label;
    std::string id;

    bool operator==(const TrayMenuItem&) const = default;
};

namespace tray_commands {
struct ShowIcon {};
// The message hotkey and the Point & Ask hotkey, as stored ("ctrl+alt+p",
// "none").
struct SetHotkeys {
    std::string message;
    std::string point_ask;
};
// A notification; a click on it activates `action`.
struct Notify {
    std::string action;
    std::string title;
    std::string body;
};
}  // namespace tray_commands

using TrayCommand = std::variant<tray_commands::ShowIcon, tray_commands::SetHotkeys, tray_commands::Notify>;

// Where the tray's news goes (the App's channel). A post returns false when
// the App is gone.
struct TrayPosts {
    std::function<bool(std::string word)> activate;  // an activation word
    std::function<bool()> quit;                      // "Quit" was chosen
    std::function<void(std::string text)> notice;    // a short text for the user
    std::function<void(bool shown)> tray_icon;       // the icon is (not) shown
    std::function<void(bool registered)> hotkeys;    // at least one hotkey registered
};

struct TrayOptions {
    std::string display;  // the X display of the hotkeys; empty: $DISPLAY
    // A held Point & Ask key is reported released at the latest after this.
    std::chrono::milliseconds hold_limit{120'000};
    // How often a held key is looked at.
    std::chrono::milliseconds hold_poll{30};
    // How long one call to another program on the bus may take.
    std::chrono::milliseconds bus_wait{2'000};
};

class Tray {
public:
    // Starts the tray thread and waits until it runs or failed (neither the
    // session bus nor the X display opened); a failed tray answers every
    // command with the notice kNoTrayText.
    static std::shared_ptr<Tray> start(TrayPosts posts, TrayOptions options = {});
    // Stops the thread (the program's tray lives until the process ends).
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    bool running() const;

    // Hands a command to the tray thread.
    void command(TrayCommand command);

    // The icon's menu; a list equal to the current one changes nothing,
    // another replaces it and the menu's hosts are told.
    void set_menu(std::vector<TrayMenuItem> items);

    // The bus name the icon is served under ("org.kde.StatusNotifierItem-<pid>-<n>").
    const std::string& item_name() const;

    struct State;

private:
    explicit Tray(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace os
