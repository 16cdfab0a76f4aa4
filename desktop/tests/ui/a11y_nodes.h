// The recorded accessibility tree of a rendered scene as a flat list, in
// drawing order, for the scene tests to look nodes up in.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace ui_test {

struct A11yNode {
    std::string role;
    std::string label;
    bool enabled = true;
    std::optional<bool> checked;
    ImRect rect;
};

// Appends every node of `list` (a "children" array) and, after each, its
// children.
inline void flatten_a11y(const pv::json::Value& list, std::vector<A11yNode>& out) {
    if (!list.is_array()) return;
    for (const pv::json::Value& v : list.items()) {
        A11yNode n;
        if (const auto* role = v.find_last("role")) n.role = role->as_string();
        if (const auto* label = v.find_last("label")) n.label = label->as_string();
        if (const auto* enabled = v.find_last("enabled"); enabled && enabled->is_bool())
            n.enabled = enabled->as_bool();
        if (const auto* checked = v.find_last("checked"); checked && checked->is_bool())
            n.checked = checked->as_bool();
        if (const auto* rect = v.find_last("rect"); rect && rect->items().size() == 4) {
            const auto& r = rect->items();
            n.rect = ImRect(static_cast<float>(r[0].as_f64()), static_cast<float>(r[1].as_f64()),
                            static_cast<float>(r[2].as_f64()), static_cast<float>(r[3].as_f64()));
        }
        out.push_back(n);
        if (const auto* children = v.find_last("children")) flatten_a11y(*children, out);
    }
}

// The rectangle of the first node with the label in a recorded tree (an
// object or a "children" array); none when no node has it.
inline std::optional<ImRect> find_rect(const pv::json::Value& node, std::string_view label) {
    if (node.is_object()) {
        const auto* l = node.find("label");
        const auto* r = node.find("rect");
        if (l && r && l->is_string() && l->as_string() == label && r->is_array() && r->items().size() == 4) {
            const auto& a = r->items();
            return ImRect(ImVec2(static_cast<float>(a[0].as_f64()), static_cast<float>(a[1].as_f64())),
                          ImVec2(static_cast<float>(a[2].as_f64()), static_cast<float>(a[3].as_f64())));
        }
        if (const auto* kids = node.find("children")) return find_rect(*kids, label);
        return std::nullopt;
    }
    if (node.is_array())
        for (const auto& child : node.items())
            if (auto found = find_rect(child, label)) return found;
    return std::nullopt;
}

}  // namespace ui_test
