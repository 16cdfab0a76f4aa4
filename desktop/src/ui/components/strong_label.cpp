/*
 * Draws a label, then widens the window's recorded content extent to the full width that was
 * available before it. Anything sized by that content then treats the label as spanning the row.
 */
#include "ui/components/strong_label.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/components/text.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace components {

void strong_label(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float left = ImGui::GetCursorScreenPos().x;
    const float width = ImGui::GetContentRegionAvail().x;
    label_str(text, 12.0f, theme::Face::Regular, theme::white(230));
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, left + width);
}

}  // namespace components
