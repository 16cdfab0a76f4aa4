// The New Session view: the header, the prompt, the agent, model, folder and
// context sections, and the footer with the error line, Start and the choice
// of where the session opens. The form edits the inputs and appends actions;
// the App starts the session.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <string>
#include <string_view>

#include "model/capture.h"
#include "ui/assets/texture.h"
#include "ui/components/response.h"
#include "ui/panel/screen_context.h"

namespace sessions {

void new_session_form(ui::ScreenContext& ctx, float height);

// The header row: the title in capitals and the close button.
void form_header(ui::ScreenContext& ctx, std::string_view title);

// The context section: the app task card, the screenshot switch and the
// capture's state under it.
void screenshot_option(ui::ScreenContext& ctx);

// The ready screenshot: its thumbnail, 120 points high at the picture's
// proportions with corners of 6 (its rectangle), and beside it the note with
// "Retake", which also outlines the thumbnail.
inline constexpr float kThumbnailHeight = 120;
ImVec2 capture_thumbnail_size(int width, int height);
ImRect capture_thumbnail(const assets::Texture& picture);
void capture_note(ui::ScreenContext& ctx, const ImRect& thumbnail);

// A clickable text with a chevron at its right edge, reported as a drop-down.
components::Response chevron_label(ImVec2 size, std::string_view text);

// The file name of a document path: its last part, a trailing separator ignored.
std::string document_name(std::string_view path);

}  // namespace sessions
