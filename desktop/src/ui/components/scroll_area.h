// A vertical scroll area with a fixed id: as tall as its content was in the
// last frame, at most a given height, as wide as the layout. It reports
// itself to accessibility tools as a group named by its id.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace components {

class ScrollArea {
public:
    ScrollArea(std::string_view id, float max_height);
    ~ScrollArea();
    ScrollArea(const ScrollArea&) = delete;
    ScrollArea& operator=(const ScrollArea&) = delete;

    float height() const { return height_; }  // this frame's height, points

private:
    ImGuiID height_key_ = 0;
    ImGuiWindow* parent_ = nullptr;
    float height_ = 0;
    bool recorded_ = false;
};

}  // namespace components
