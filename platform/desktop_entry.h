// Desktop Entry files (the freedesktop.org format of autostart entries and
// menu shortcuts) that start a program with fixed arguments. The desktop, not
// a shell, reads the Exec key: each argument is quoted and escaped by the
// entry format's own rules, so no argument can change what runs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace platform {

// An entry that starts one program.
struct DesktopEntry {
    std::string name;               // the Name key: what a session manager may show
    std::vector<std::string> exec;  // the program (a full path) and its arguments
    bool hidden_from_menus = true;  // NoDisplay=true: never listed in menus
    std::string working_folder{};   // the Path key, when not empty
    std::string icon{};             // the Icon key (a full path), when not empty
    std::string comment{};          // the Comment key, when not empty
};

// One argument of an Exec key: enclosed in double quotes, with '"', '`', '$'
// and '\' escaped by a backslash and '%' doubled (it would start a field code).
std::string exec_argument(std::string_view arg);

// A text as the value of a string key: '\' and the line feed, tab and
// carriage return written as their escapes.
std::string entry_string(std::string_view text);

// The entry's text: "[Desktop Entry]", Type=Application, Name, Comment, Exec
// (every argument quoted), Path, Icon, NoDisplay; the optional keys only when
// given. Fails with "<what> can't stand in a desktop
// entry" when a text is not UTF-8 or holds a control character other than the
// line feed, tab and carriage return, which the format cannot carry.
pv::Result<std::string> desktop_entry_text(const DesktopEntry& entry);

// The keys of an entry's "[Desktop Entry]" group with their values, the
// string escapes (\s, \n, \t, \r, \\) undone and the blanks around '='
// dropped; localized keys keep their "[locale]" suffix. Comments, blank lines
// and other groups are skipped; of a key given twice the first counts.
std::map<std::string, std::string> desktop_entry_keys(std::string_view text);

// The program an Exec value starts: its first argument, unquoted ("" when
// the value is empty or its quote is not closed).
std::string exec_program(std::string_view exec);

}  // namespace platform
