// Showing a hosted session to the user: a new terminal window that runs
// `pyrvane-engine attach <name>` (pty/attach.h) from the engine copy of the
// support folder.
//
// The terminal is the program PYRVANE_TERMINAL names (a name looked up as
// other programs are, or a path), else the first of kTerminals that is found.
// Each is started with the attach command as separate arguments after the
// option its kind takes for a command (terminal_args); a terminal that cannot
// be started is passed over for the next. The terminal is collected by a
// background thread when it ends.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/folders.h"
#include "common/result.h"

namespace pty::host {

// The terminals tried after PYRVANE_TERMINAL, in order.
inline constexpr std::string_view kTerminals[] = {
    "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "kitty", "alacritty", "xterm",
};

// The arguments that make the terminal `terminal` (its file name decides the
// form) open a window titled `title` running `command`:
//   gnome-terminal         --title <title> -- <command...>
//   xfce4-terminal         --title <title> -x <command...>
//   kitty                  --title <title> <command...>
//   alacritty              --title <title> -e <command...>
//   xterm                  -T <title> -e <command...>
//   konsole, x-terminal-emulator and any other:  -e <command...>
std::vector<std::string> terminal_args(const std::filesystem::path& terminal, std::string_view title,
                                       const std::vector<std::string>& command);

// Where a tab's programs come from; each left empty is the serving engine's.
struct TabOptions {
    // The engine the tab runs; empty: hooks::stable_engine_path.
    std::function<pv::Result<std::filesystem::path>()> engine;
    // Finds a program by name; empty: platform::find_program.
    std::function<std::optional<std::filesystem::path>(std::string_view)> find;
    // Reads PYRVANE_TERMINAL; empty: the process environment.
    pv::EnvLookup env;
};

// The terminals to try, in order: PYRVANE_TERMINAL when it names a program
// that is found (a value with "/" must be an executable file), then those of
// kTerminals that are found; no path twice.
std::vector<std::filesystem::path> terminal_candidates(const TabOptions& options);

// Opens a terminal window showing session `name`. Failures:
//   "invalid session name" (before anything is started)
//   the error of finding the engine program
//   "opening a terminal window" (cause: the last terminal's system error, or
//     "no terminal program was found")
pv::Status open_in_terminal(std::string_view name);
pv::Status open_in_terminal(std::string_view name, const TabOptions& options);

// Opens a terminal window titled `title` running `command` (the terminals
// tried as for a session). Fails with "opening a terminal window" (cause: the
// last terminal's system error, or "no terminal program was found").
pv::Status open_command_in_terminal(std::string_view title, const std::vector<std::string>& command,
                                    const TabOptions& options = {});

}  // namespace pty::host
