/*
 * Wraps the toolkit's single-line text input so it edits a std::string in place. The string's own
 * storage is the edit buffer, the resize flag routes growth through synced_text_callback, and
 * FieldSync brackets the call for this field's id. The result reports Enter, the item's rectangle
 * and state, and the field is recorded for accessibility under its hint.
 */
#include "ui/components/text_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/a11y/recorder.h"
#include "ui/components/field_sync.h"

namespace components {

TextFieldResult text_field(std::string_view id, std::string& text, std::string_view hint, float width,
                           bool masked) {
    TextFieldResult out;
    // The "##" prefix hides the label text while still deriving the item id from it.
    const std::string label = "##" + std::string(id);
    const std::string hint_text(hint);
    ImGui::SetNextItemWidth(std::max(width, 1.0f));
    // The buffer needs room for the terminating zero the toolkit writes.
    text.reserve(text.size() + 1);
    // Created before the input and finished with done afterwards; the input call must stay between
    // the two.
    FieldSync sync(ImGui::GetID(label.c_str()), text);
    SyncedText data{&text, &sync};
    // EnterReturnsTrue makes the call report Enter; masked adds the Password flag so the text is
    // drawn hidden.
    out.enter =
        ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways |
                                     ImGuiInputTextFlags_EnterReturnsTrue |
                                     (masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None),
                                 synced_text_callback, &data);
    sync.done(text);
    out.response.id = ImGui::GetItemID();
    out.response.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    out.response.hovered = ImGui::IsItemHovered();
    out.response.focused = ImGui::IsItemFocused();
    out.response.changed = ImGui::IsItemEdited();
    // Reads the layout's disabled state so the response reports whether the field is enabled.
    out.response.enabled = !layout_disabled();
    // The field is named by its hint, since it has no visible label.
    a11y::record_item(a11y::Role::TextInput, hint);
    return out;
}

}  // namespace components
