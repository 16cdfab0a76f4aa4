// The texts the tray hands to the desktop: menu labels for com.canonical.
// dbusmenu, notification titles and bodies for org.freedesktop.Notifications.
//
// Every text comes out as valid UTF-8 (the bus carries nothing else): an
// ill-formed sequence becomes U+FFFD.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// Longest notification title and body, in UTF-16 units.
inline constexpr std::size_t kNotifyTitleUnits = 63;
inline constexpr std::size_t kNotifyBodyUnits = 255;

// A menu label as dbusmenu shows it: "_" (the mnemonic mark) doubled so it
// shows as itself, and each line break ("\r\n", "\n" or "\r") a space, since
// a menu entry is one line.
std::string menu_label(std::string_view label);

// A notification title: its first kNotifyTitleUnits UTF-16 units.
std::string notification_title(std::string_view title);

// A notification body: its first kNotifyBodyUnits UTF-16 units, a single
// space when empty, and with "&", "<" and ">" written as entities when the
// server reads bodies as markup (agent text must not become markup).
std::string notification_body(std::string_view body, bool server_reads_markup);

}  // namespace os
