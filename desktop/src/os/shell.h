// Handing files, folders and links to the desktop: opening them with the
// user's default programs (xdg-open, from xdg-utils), showing a file in the
// file manager, and whether desktop notifications can be shown.
//
// Links and paths come from agents' output, so opening never runs anything:
// only http(s) and mailto links, the maker's "vesmark://" links, existing
// folders and existing non-executable files are opened; an executable or a
// launcher (.desktop) is shown in its folder instead; every other scheme
// ("javascript:", "file:") and every other text is refused. The opener is
// started from an argv vector, never through a shell.
//
// Threads: any. Each call waits 2 s at most (the notification check 1 s).
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace os {

// Opens a link or a path. Success once xdg-open has taken it: it ended with
// 0, or still runs after 2 s (it is then collected in the background).
// Failure, also when xdg-open is missing or the target is refused:
// "Linux couldn't open <target>".
pv::Status shell_open(const std::string& target);

// The same for a path (or a mail link built by the caller).
pv::Status shell_open_path(const std::filesystem::path& path);

// Shows `path` selected in the file manager (org.freedesktop.FileManager1's
// ShowItems on the session bus); when no file manager answers, opens the
// folder that holds it. Failure: "Linux couldn't open <folder>".
pv::Status reveal_in_explorer(const std::filesystem::path& path);

// The file:// address of an absolute path (bytes outside the unreserved set
// and '/' percent-encoded).
std::string file_uri(const std::filesystem::path& absolute);

// True when a notification service (org.freedesktop.Notifications) answers
// GetServerInformation on the session bus within 1 s.
bool notifications_allowed();

}  // namespace os
