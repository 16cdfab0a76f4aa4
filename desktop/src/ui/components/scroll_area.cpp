/*
 * Sizes a child region from the content height it measured at the end of the previous frame. The
 * constructor reads that height from the parent window's storage, caps it, pushes an accessibility
 * group when a recorder is active and opens the child. The destructor measures the content, closes
 * the child, stores the height and pops the group. The object has to end in the same frame and
 * window it began in.
 */
#include "ui/components/scroll_area.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/a11y/recorder.h"
#include "ui/components/response.h"

namespace components {

ScrollArea::ScrollArea(std::string_view id, float max_height) {
    parent_ = ImGui::GetCurrentWindow();
    height_key_ = make_id(std::string(id) + "##content-height");
    // With no stored height yet the default is 1, so on its first frame the area is 1 point tall
    // and takes its real height on the next frame.
    const float content = parent_->StateStorage.GetFloat(height_key_, 1.0f);
    // Whole points: the toolkit floors a child's size, and a content a
    // fraction taller than its area would show a scroll bar.
    height_ = std::max(1.0f, std::min(std::ceil(content), max_height));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    if (a11y::Recorder* recorder = a11y::current()) {
        a11y::Node node;
        node.role = a11y::Role::Group;
        node.label = std::string(id);
        node.rect = ImRect(at, ImVec2(at.x + width, at.y + height_));
        recorder->push(std::move(node));
        recorded_ = true;
    }
    ImGui::BeginChild(make_id(id), ImVec2(width, height_), false, ImGuiWindowFlags_NoBackground);
}

ScrollArea::~ScrollArea() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Measured before EndChild, while the child is still the current window.
    const float content = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
    ImGui::EndChild();
    // Written to the parent captured in the constructor, because the key was made in the parent's
    // id scope and the next constructor reads it there.
    parent_->StateStorage.SetFloat(height_key_, std::max(1.0f, content));
    // Pops only when the constructor pushed, so the recorder's stack stays balanced.
    if (recorded_) a11y::current()->pop();
}

}  // namespace components
