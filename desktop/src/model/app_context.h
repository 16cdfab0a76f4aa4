// The application that was in front when the user asked Ask Pyrvane, and
// the sentences that hand it to an agent with a task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/read_rules.h"

namespace model {

struct AppContext : Readable<AppContext> {
    std::string name;                          // the application's name
    std::string id;                            // its identifier
    bool is_terminal = false;                  // it is a terminal
    std::optional<std::string> window;         // title of its front window
    std::optional<std::string> document;       // path of the document open in it
    std::optional<std::string> url;            // address of the page open in it
    std::optional<std::string> selected_text;  // the text selected in it
    std::optional<std::int64_t> pid;           // its process id
    std::optional<std::string> icon;           // path of an image of its icon

    static const pv::json::Table<AppContext>& json_table();

    // "I'm working in <name> on this Linux computer." (on Windows "this
    // Windows PC"), then "Its front window is \"<title>\"." when the title
    // is not empty, then "The open document is <path>." when a document is
    // given (even an empty one), joined by single spaces.
    std::string describe(bool windows) const;
};

// The platform flag the desktop passes to describe(): false on Linux.
inline constexpr bool kOnWindows = false;

}  // namespace model
