// The Ask screen's upper region: the thread view (header with "New chat" and
// Close, the turns with their task cards in a scroll area that keeps its end
// in view), or, without turns, the empty state (title, intro, the three
// example prompts and the Recent list of saved conversations).
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <array>
#include <string_view>

#include "ui/panel/panel_screens.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/icons.h"

namespace ui::assistant {

struct ExamplePrompt {
    theme::IconKind icon;
    std::string_view text;
};
inline constexpr std::array<ExamplePrompt, 3> kExamples = {{
    {theme::IconKind::Wifi, "Fix the Wi-Fi."},
    {theme::IconKind::Video, "Join the call."},
    {theme::IconKind::Photo, "Find that photo."},
}};

// The most the thread's scroll area grows to in a panel whose height budget
// is height_limit: max(height_limit - 220, 200).
float thread_height(float height_limit);

void thread_view(ScreenContext& ctx, const AskThreadArgs& args);
void empty_state(ScreenContext& ctx);
void recent_list(ScreenContext& ctx);

// The icon button "assistant-close" that closes the panel.
void close_button(ScreenContext& ctx);

}  // namespace ui::assistant
