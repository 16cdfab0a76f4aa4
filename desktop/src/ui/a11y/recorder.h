// What each surface reports to accessibility tools, recorded as a tree per
// frame: every clickable area with its role and the text built from what it
// shows. The toolkit has no accessibility output of its own; the widgets
// report here, and the render harness writes the tree as JSON next to its
// picture, so tests (and later a bridge to the desktop's accessibility bus)
// read the same record.
//
// Threads: UI thread only; one recorder per surface.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace a11y {

enum class Role : std::uint8_t { Window, Group, Button, CheckBox, Label, Link, Image, TextInput, MenuItem };

// The word of a role in the JSON form: "window", "button", "checkbox", ...
std::string_view role_word(Role role);

struct Node {
    Role role = Role::Group;      // what it is
    std::string label;            // the text built from what it shows
    ImRect rect;                  // in points, surface coordinates
    std::optional<bool> checked;  // a checkbox's state
    bool enabled = true;          // false when drawn disabled
    bool focused = false;         // has keyboard focus
    int parent = -1;              // index of the enclosing node, -1 at the top
};

class Recorder {
public:
    // Starts a new frame's tree.
    void begin_frame();

    // Adds a node under the innermost open one; returns its index.
    int add(Node node);
    // Adds a node and makes it the parent of the nodes added until pop().
    int push(Node node);
    void pop();

    const std::vector<Node>& nodes() const { return nodes_; }

    // The tree as pretty JSON: {"role", "label", "rect": [l, t, r, b],
    // "checked"?, "enabled", "focused", "children"?} objects, the top
    // nodes in a list.
    std::string to_json() const;

private:
    std::vector<Node> nodes_;
    std::vector<int> open_;
};

// The recorder of the surface being drawn (set by the window layer for each
// frame), or null.
Recorder* current();
void set_current(Recorder* recorder);

// Records a widget in the current recorder, if any; the rectangle and the
// enabled and focus flags come from the last item of the toolkit.
void record_item(Role role, std::string_view label, std::optional<bool> checked = std::nullopt);

}  // namespace a11y
