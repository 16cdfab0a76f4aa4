/*
 * Opens a group at the layout's cursor, offset by the left and top margins, and draws the content
 * into channel 1 of a split draw list. end() closes the group, puts back the work and content
 * edges, and measures the frame. It then paints the fill and stroke into channel 0 so they lie
 * under the content, merges the channels, and adds the frame to the layout as one item.
 */
#include "ui/components/frame.h"

#include <algorithm>

namespace components {

Frame::Frame(const FrameStyle& style) : style_(style) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    origin_ = ImGui::GetCursorScreenPos();
    // The fill's size is known only once the content is drawn, so the content goes to channel 1
    // and the later background to channel 0.
    splitter_.Split(window->DrawList, 2);
    splitter_.SetCurrentChannel(window->DrawList, 1);
    // The right margin narrows what the content may take.
    work_max_x_ = window->WorkRect.Max.x;
    content_max_x_ = window->ContentRegionRect.Max.x;
    // Example: origin x 100, left 10, work edge 400, right 20 gives 380; max keeps the edge no
    // further left than where the content starts.
    const float right = std::max(origin_.x + style.margins.left, work_max_x_ - style.margins.right);
    window->WorkRect.Max.x = right;
    window->ContentRegionRect.Max.x = std::min(content_max_x_, right);
    ImGui::SetCursorScreenPos(ImVec2(origin_.x + style.margins.left, origin_.y + style.margins.top));
    ImGui::BeginGroup();
}

ImRect Frame::end() {
    // A second call, such as the destructor after an explicit end(), returns the stored rectangle
    // without adding another item.
    if (!open_) return rect_;
    open_ = false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::EndGroup();
    ImRect content(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    window->WorkRect.Max.x = work_max_x_;
    window->ContentRegionRect.Max.x = content_max_x_;
    const Margins& m = style_.margins;
    // Empty content still yields left+right by top+bottom. Example: origin (0,0), margins 8,
    // content ending at (50,20) gives (0,0)-(58,28).
    rect_ = ImRect(origin_, ImVec2(std::max(content.Max.x, origin_.x + m.left) + m.right,
                                   std::max(content.Max.y, origin_.y + m.top) + m.bottom));

    splitter_.SetCurrentChannel(window->DrawList, 0);
    if (style_.fill && style_.fill->a != 0)
        window->DrawList->AddRectFilled(rect_.Min, rect_.Max, theme::to_imgui(*style_.fill), style_.corner);
    if (style_.stroke && style_.stroke->a != 0) {
        ImRect inside = rect_;
        // Moving in half a point puts the 1-point stroke inside the rectangle; the corner shrinks
        // by the same amount to follow it.
        inside.Expand(-0.5f);
        window->DrawList->AddRect(inside.Min, inside.Max, theme::to_imgui(*style_.stroke),
                                  std::max(0.0f, style_.corner - 0.5f), 0, 1.0f);
    }
    splitter_.Merge(window->DrawList);

    // ItemSize and ItemAdd from the origin register the whole frame as one item and move the
    // cursor past it.
    ImGui::SetCursorScreenPos(origin_);
    ImGui::ItemSize(rect_.GetSize());
    ImGui::ItemAdd(rect_, 0);
    return rect_;
}

}  // namespace components
