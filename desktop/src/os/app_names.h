// The name a desktop shows for a running program: the Name of the
// application's desktop entry, found by the window's class or the program.
//
// Threads: any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// A window's WM_CLASS: the instance and the class names.
struct WindowClass {
    std::string instance;
    std::string name;
};

// The folders that hold the desktop entries of applications, the user's
// first: $XDG_DATA_HOME/applications (else ~/.local/share/applications),
// then each of $XDG_DATA_DIRS (else /usr/local/share:/usr/share) with
// /applications. Relative folders in the variables are skipped.
std::vector<std::filesystem::path> application_folders();

// The trimmed Name of the desktop entry that belongs to the program, looked
// up in `folders` (an entry of an earlier folder hides one of the same file
// name in a later folder). Of the Type=Application entries that are not
// Hidden, the first that matches in this order wins:
//  1. its StartupWMClass is the window's class or instance name;
//  2. its file name (without ".desktop", or the last part of a dotted name
//     such as org.example.Editor) is the window's class or instance name;
//  3. its file name, or the file name of the program its Exec starts, is
//     the program's file name.
// The names compare without regard to ASCII case. None when no entry
// matches or the entry's Name is blank.
std::optional<std::string> application_name(const std::vector<std::filesystem::path>& folders,
                                            const WindowClass& window_class, std::string_view program);

}  // namespace os
