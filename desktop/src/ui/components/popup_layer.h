// Escape closes the topmost layer of a window, and only that. A drop-down
// list or a row's menu open inside a window is such a layer: the toolkit's
// keyboard navigation may already have closed it on this frame's Escape when
// the window's own rule runs, so whoever runs frames notes, just before each
// new frame, whether a popup was open; the window's rule then knows that the
// press belonged to that popup.
//
// Threads: the UI thread, one toolkit context at a time.
#pragma once

namespace components {

// By whoever runs frames, right before ImGui::NewFrame().
void before_new_frame();

// After an Escape press: true when a popup of the current context was open
// as the frame began, so the press was that popup's; the topmost one that is
// not a modal dialog (a modal has its own rule) is closed unless the toolkit
// closed it already. False when no popup was open: the press is the window's.
bool escape_closes_popup();

// An Escape press of this frame, with no modifier: taken from the window's
// key events (and from the toolkit's key state) so that nothing drawn later
// sees it.
bool take_escape();

}  // namespace components
