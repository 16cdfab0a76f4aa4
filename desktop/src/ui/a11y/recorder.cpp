/*
 * Records each frame's accessibility tree as a flat vector in which every node stores its parent's
 * index. A stack of open indices decides the parent of each node added. Widgets report through
 * record_item into whichever recorder set_current installed. to_json rebuilds the nesting by
 * starting from the nodes whose parent is -1 and scanning for each node's children.
 */
#include "ui/a11y/recorder.h"

#include "common/json/writer.h"

namespace a11y {

namespace {

Recorder* g_current = nullptr;

// Children are found by scanning every node for parent == index, so they appear in insertion order
// and each node costs a full pass. rect is written as [left, top, right, bottom].
pv::json::Ordered node_json(const std::vector<Node>& nodes, int index) {
    const Node& n = nodes[static_cast<std::size_t>(index)];
    pv::json::Ordered j;
    j["role"] = role_word(n.role);
    j["label"] = n.label;
    j["rect"] = {n.rect.Min.x, n.rect.Min.y, n.rect.Max.x, n.rect.Max.y};
    if (n.checked) j["checked"] = *n.checked;
    j["enabled"] = n.enabled;
    j["focused"] = n.focused;
    pv::json::Ordered kids = pv::json::Ordered::array();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].parent == index) kids.push_back(node_json(nodes, static_cast<int>(i)));
    }
    if (!kids.empty()) j["children"] = std::move(kids);
    return j;
}

}  // namespace

std::string_view role_word(Role role) {
    switch (role) {
        case Role::Window: return "window";
        case Role::Group: return "group";
        case Role::Button: return "button";
        case Role::CheckBox: return "checkbox";
        case Role::Label: return "label";
        case Role::Link: return "link";
        case Role::Image: return "image";
        case Role::TextInput: return "textinput";
        case Role::MenuItem: return "menuitem";
    }
    // Reached only for a value outside the listed roles, such as a number cast to Role.
    return "group";
}

void Recorder::begin_frame() {
    nodes_.clear();
    open_.clear();
}

int Recorder::add(Node node) {
    // A node is opened only after it has been added, so every parent index points to an earlier
    // node.
    node.parent = open_.empty() ? -1 : open_.back();
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size()) - 1;
}

int Recorder::push(Node node) {
    const int i = add(std::move(node));
    open_.push_back(i);
    return i;
}

void Recorder::pop() {
    // A pop with nothing open is ignored, so an extra pop leaves later nodes at the top level.
    if (!open_.empty()) open_.pop_back();
}

std::string Recorder::to_json() const {
    pv::json::Ordered top = pv::json::Ordered::array();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].parent < 0) top.push_back(node_json(nodes_, static_cast<int>(i)));
    }
    return pv::json::pretty(top);
}

Recorder* current() { return g_current; }

void set_current(Recorder* recorder) { g_current = recorder; }

void record_item(Role role, std::string_view label, std::optional<bool> checked) {
    // Without a current recorder or a toolkit context nothing is recorded, so widgets can call
    // this unconditionally.
    if (g_current == nullptr || ImGui::GetCurrentContext() == nullptr) return;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    Node n;
    n.role = role;
    n.label = std::string(label);
    n.rect = g.LastItemData.Rect;
    n.checked = checked;
    n.enabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    // Focused only when keyboard navigation rests on this item and its highlight isn't hidden. A
    // NavId of 0 means nothing has navigation focus.
    n.focused = g.NavId != 0 && g.NavId == g.LastItemData.ID && !g.NavDisableHighlight;
    g_current->add(std::move(n));
}

}  // namespace a11y
