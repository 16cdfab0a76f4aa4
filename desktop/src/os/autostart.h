// Starting the desktop at sign-in and the launcher entries the desktop
// leaves on the computer, as freedesktop.org Desktop Entry files:
//   the autostart entry    $XDG_CONFIG_HOME/autostart/vesmark-pyrvane.desktop
//                          (else ~/.config/autostart/), read by the session
//                          manager at sign-in;
//   the menu entry         $XDG_DATA_HOME/applications/vesmark-pyrvane.desktop
//                          (else ~/.local/share/applications/), the program's
//                          entry in the application menu.
// A relative XDG value counts as unset; "~" is $HOME (else the passwd entry).
//
// Threads: any; each call reads or writes the files once and keeps no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/folders.h"
#include "common/result.h"

namespace os {

inline constexpr std::string_view kLauncherFileName = "vesmark-pyrvane.desktop";
inline constexpr std::string_view kLauncherName = "Vesmark Pyrvane";

std::filesystem::path autostart_entry_path();
std::filesystem::path autostart_entry_path(const pv::EnvLookup& env);
std::filesystem::path menu_entry_path();
std::filesystem::path menu_entry_path(const pv::EnvLookup& env);

// The autostart entry that starts `program` (an absolute path): Name
// "Vesmark Pyrvane", Exec the program quoted by the entry format's rules,
// listed like any entry (no NoDisplay). Errors: "the program's path isn't
// absolute", or the entry format's own ("... can't stand in a desktop entry").
pv::Result<std::string> autostart_entry_text(const std::filesystem::path& program);

// Whether an entry's text lets the session manager start it: not when its
// [Desktop Entry] group says Hidden=true or X-GNOME-Autostart-enabled=false.
bool autostart_entry_enabled(std::string_view text);

// True when the autostart entry exists, can be read and is enabled.
bool open_at_login_enabled();
bool open_at_login_enabled(const pv::EnvLookup& env);

// Enabling writes the autostart entry for `program` atomically (the folder is
// created when missing); failure: "couldn't add Pyrvane to the programs that
// start at sign-in" with the cause. Disabling removes the entry and always
// succeeds (an entry that is not there is already off).
pv::Status set_open_at_login(bool enable, const std::filesystem::path& program);
pv::Status set_open_at_login(bool enable, const std::filesystem::path& program, const pv::EnvLookup& env);

// Removes the autostart entry, then the menu entry. Each failed delete other
// than "not there" gives one text, in that order:
//   "Removing the login item: <error>. Delete <path> by hand."
//   "Removing the application menu entry: <error>. Delete <path> by hand."
// Empty when all went well.
std::vector<std::string> remove_launcher();
std::vector<std::string> remove_launcher(const pv::EnvLookup& env);

}  // namespace os
