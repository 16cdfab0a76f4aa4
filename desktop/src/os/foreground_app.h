// The application the user is in: the program of the window the window
// manager marks active (_NET_ACTIVE_WINDOW), named for a new session.
//
// Threads: any thread; each call opens an X connection of its own (XCB),
// so an X error never reaches another thread's handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_context.h"

namespace os {

// Where the description is read from.
struct ForegroundSources {
    std::string display;                               // empty: $DISPLAY
    std::vector<std::filesystem::path> entry_folders;  // where desktop entries are looked up
    std::filesystem::path proc = "/proc";              // the process table
    std::uint32_t own_pid = 0;                         // this program's pid; 0: ours
};

// The sources of this process: $DISPLAY, application_folders(), /proc.
ForegroundSources default_foreground_sources();

// Whether the application in front can be named here: an X display is
// named and the session is not a Wayland one (whose other programs X does
// not see).
bool foreground_app_available();

// The application in front: the active window's program (its _NET_WM_PID,
// then /proc/<pid>/exe). `id` is the program's file name in lower case,
// `name` the Name of its desktop entry (see application_name) or else the
// file name, `window` the window's title (_NET_WM_NAME, else WM_NAME; none
// when empty), `pid`, and `is_terminal`. None without a display or an
// active window, for a window of this program or of another machine, a
// window without a pid, one that is gone, and a program whose file cannot
// be read.
std::optional<model::AppContext> foreground_app(const ForegroundSources& sources);
// The same from this process's sources; none when foreground_app_available()
// is false.
std::optional<model::AppContext> foreground_app();

// Whether the program of this lower-case file name is a terminal emulator.
bool is_terminal_program(std::string_view id);

}  // namespace os
