// The offer to set up dictation, "Turn on dictation?", shown when dictation
// was asked for while the speech program or its model is missing: a framed
// title, the view model's explanation and the buttons "Download" and
// "Not now", which append AnswerDictationOffer (true or false).
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/action.h"
#include "ui/panel/screen_context.h"

namespace ui {

// Draws the offer when the view model holds one; else nothing, taking no
// space. The panel and the Point & Ask window each test `point_ask` first.
void dictation_offer_frame(ScreenContext& ctx);

}  // namespace ui

namespace assistant {

// The offer's body: title, the agent a reply is dictated to, text and the
// button row, at the full width.
void dictation_offer(const std::string& text, std::vector<app::Action>& actions,
                     const std::optional<std::string>& recipient = std::nullopt);

}  // namespace assistant

namespace dictation {

// The button row, wrapping to a second line when narrow.
void download_prompt(std::vector<app::Action>& actions);

}  // namespace dictation
