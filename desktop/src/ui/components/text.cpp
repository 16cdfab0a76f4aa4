/*
 * Builds styled spans and draws laid-out text as single items that can be selected by dragging.
 * text_block adds the item, runs update_selection, paints the selection rectangles beneath the
 * text, and records an accessibility label. The selection lives in the current window's state
 * storage under four keys hashed from the item id, so it lasts across frames and text_selection
 * can read it back. label and one_row wrap text::layout with the width and row options each needs.
 */
#include "ui/components/text.h"

#include "ui/a11y/recorder.h"
#include "ui/components/popup_place.h"
#include "ui/text/selection.h"
#include "ui/theme/style.h"

namespace components {

text::Span rich_text(std::string t, float size, theme::Face face, theme::Rgba color) {
    text::Span s;
    s.text = std::move(t);
    s.size = size;
    s.face = face;
    s.color = color;
    return s;
}

// The by-value parameter of rich_text receives a copy of t.
text::Span rich_text_ref(const std::string& t, float size, theme::Face face, theme::Rgba color) {
    return rich_text(t, size, face, color);
}

text::Span rich_text_str(std::string_view t, float size, theme::Face face, theme::Rgba color) {
    return rich_text(std::string(t), size, face, color);
}

namespace {

// The selection state of one text block in the window's storage: the anchor
// and cursor (as offset + 1, 0 for none) and whether a press on it is held
// and has become a drag.
struct SelectionKeys {
    // Hashed with the block's id as seed, so every block gets its own four keys.
    ImGuiID anchor, cursor, pressing, dragging;
    explicit SelectionKeys(ImGuiID id)
        : anchor(ImHashStr("##sel-anchor", 0, id)),
          cursor(ImHashStr("##sel-cursor", 0, id)),
          pressing(ImHashStr("##sel-pressing", 0, id)),
          dragging(ImHashStr("##sel-dragging", 0, id)) {}
};

void clear_selection(ImGuiStorage& store, const SelectionKeys& k) {
    // 0 means no selection. Offsets are stored plus one because GetInt returns 0 for a missing
    // key, which keeps offset 0 distinct from "none".
    store.SetInt(k.anchor, 0);
    store.SetInt(k.cursor, 0);
}

// Press, drag, release and Ctrl+C on a text block at origin.
TextSelection update_selection(const text::Layout& lay, ImGuiID id, const ImRect& rect) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = g.IO;
    ImGuiStorage& store = *ImGui::GetStateStorage();
    const SelectionKeys k(id);
    const ImVec2 origin = rect.Min;
    auto local = [&] { return ImVec2(io.MousePos.x - origin.x, io.MousePos.y - origin.y); };
    const bool over = ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
                      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        if (over) {
            // A press over the text sets anchor and cursor to the same place, which is an empty
            // selection. Byte 5 is stored as 6.
            const int at = static_cast<int>(text::byte_at(lay, local())) + 1;
            store.SetInt(k.anchor, at);
            store.SetInt(k.cursor, at);
            store.SetBool(k.pressing, true);
            store.SetBool(k.dragging, false);
        } else if (store.GetInt(k.anchor) != 0 || store.GetBool(k.pressing)) {
            clear_selection(store, k);
            store.SetBool(k.pressing, false);
            store.SetBool(k.dragging, false);
        }
    }
    if (store.GetBool(k.pressing)) {
        // Keeps the active id alive while this block holds it, so the toolkit does not drop it
        // mid-drag.
        if (g.ActiveId == id) ImGui::KeepAliveID(id);
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            const float threshold = io.MouseDragThreshold;
            if (!store.GetBool(k.dragging) &&
                io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= threshold * threshold) {
                store.SetBool(k.dragging, true);
                // Hold the pointer while selecting when nothing else took the
                // press (a plain click still reaches a widget drawn later).
                if (g.ActiveId == 0) ImGui::SetActiveID(id, g.CurrentWindow);
            }
            if (store.GetBool(k.dragging)) {
                store.SetInt(k.cursor, static_cast<int>(text::byte_at(lay, local())) + 1);
            }
        } else {
            // A release without a drag clears the selection, which is how a plain click on the
            // text deselects.
            if (!store.GetBool(k.dragging)) clear_selection(store, k);
            store.SetBool(k.pressing, false);
            store.SetBool(k.dragging, false);
            if (g.ActiveId == id) ImGui::ClearActiveID();
        }
    }
    TextSelection sel;
    const int a = store.GetInt(k.anchor), c = store.GetInt(k.cursor);
    // Both values must be set; otherwise both offsets stay 0 and nothing counts as selected.
    if (a > 0 && c > 0) sel = {static_cast<std::size_t>(a - 1), static_cast<std::size_t>(c - 1)};
    // Copies only a non-empty selection, on the first press of C with Ctrl held (no key repeat),
    // and only when no other item is active.
    if (sel.anchor != sel.cursor && io.KeyCtrl &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false) && (g.ActiveId == 0 || g.ActiveId == id)) {
        ImGui::SetClipboardText(text::selected_text(lay, sel.anchor, sel.cursor).c_str());
    }
    return sel;
}

}  // namespace

TextSelection text_selection(ImGuiID id) {
    const ImGuiStorage& store = *ImGui::GetStateStorage();
    const SelectionKeys k(id);
    const int a = store.GetInt(k.anchor), c = store.GetInt(k.cursor);
    // Decodes the same plus-one encoding as update_selection.
    if (a <= 0 || c <= 0) return {};
    return {static_cast<std::size_t>(a - 1), static_cast<std::size_t>(c - 1)};
}

Response text_block(const text::Layout& lay, std::string_view accessible_label, ImGuiID id) {
    // An id of 0 is replaced by an automatic one.
    if (id == 0) id = auto_id("text");
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect rect(pos, ImVec2(pos.x + lay.size.x, pos.y + lay.size.y));
    Response r;
    r.id = id;
    r.rect = rect;
    r.enabled = !layout_disabled();
    // ItemSize reserves the layout space even when the item turns out clipped.
    ImGui::ItemSize(rect);
    // NoNav keeps plain text out of keyboard navigation.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    const bool shown = ImGui::ItemAdd(rect, id);
    ImGui::PopItemFlag();
    r.hovered = shown && ImGui::IsItemHovered();
    // Runs even when the item is clipped, so a press that began here still ends on release.
    const TextSelection sel = update_selection(lay, id, rect);
    if (shown) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        for (const ImRect& s : text::selection_rects(lay, sel.anchor, sel.cursor)) {
            // Selection rectangles are relative to the layout, so they are offset by the item's
            // position.
            list->AddRectFilled(ImVec2(pos.x + s.Min.x, pos.y + s.Min.y),
                                ImVec2(pos.x + s.Max.x, pos.y + s.Max.y),
                                theme::to_imgui(theme::kVisuals.selection_fill));
        }
        text::paint(list, pos, lay);
    }
    if (lay.truncated && r.hovered) {
        tooltip(lay.full_text());
    }
    // The full text is built only when a recorder is active.
    if (a11y::current() != nullptr) {
        a11y::record_item(a11y::Role::Label,
                          accessible_label.empty() ? lay.full_text() : std::string(accessible_label));
    }
    return r;
}

Response label(std::string t, float size, theme::Face face, theme::Rgba color) {
    text::Options opt;
    // The width is clamped to 1 so a collapsed region still gets a valid wrap width.
    opt.wrap_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return text_block(text::layout({rich_text(std::move(t), size, face, color)}, opt));
}

Response label_ref(const std::string& t, float size, theme::Face face, theme::Rgba color) {
    return label(t, size, face, color);
}

Response label_str(std::string_view t, float size, theme::Face face, theme::Rgba color) {
    return label(std::string(t), size, face, color);
}

ImVec2 text_size_regular(std::string_view t) {
    return text::layout_line(t, theme::Face::Regular, 12.0f, theme::white(255)).size;
}

float two_line_height() {
    return theme::font(theme::Face::Semibold, 13.5f).row_height() +
           theme::font(theme::Face::Semibold, 10.5f).row_height();
}

text::Layout one_row(std::string_view t, theme::Face face, float size, theme::Rgba color, float max_width) {
    text::Options opt;
    opt.wrap_width = max_width;
    opt.max_rows = 1;
    // Lets a single long word be cut within the one row.
    opt.break_anywhere = true;
    return text::layout({rich_text_str(t, size, face, color)}, opt);
}

}  // namespace components
