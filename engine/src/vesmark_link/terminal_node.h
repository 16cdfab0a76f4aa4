// One terminal on one canvas of the maker's bus, as the core link lists it.
#pragma once

#include <optional>
#include <string>

namespace vesmark_link {

struct TerminalNode {
    std::string canvas_id;                    // the canvas that holds the node
    std::string id;                           // the node's id on that canvas
    std::string kind = "terminal";            // "terminal" unless the core says otherwise
    std::string status;                       // the core's execution word, or "working", "idle", "unknown"
    std::optional<std::string> display_name;  // the node's title on the canvas
    std::optional<std::string> harness;       // the agent program in the node, as the core names it
    std::optional<std::string> cwd;           // the node's working folder
    std::optional<std::string> attention;     // the message of the node's attention request

    bool operator==(const TerminalNode&) const = default;
};

}  // namespace vesmark_link
