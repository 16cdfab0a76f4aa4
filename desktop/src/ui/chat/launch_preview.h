// What the panel shows while a session the desktop hosts is starting: the
// kind and folder, the request as the user's bubble (without the context
// the desktop appended), a starting line or the launch's error with "Try in
// Terminal" and "Close", and the reply hint in the composer's place.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <string>

#include "model/launch_preview.h"
#include "ui/panel/screen_context.h"

namespace ui::launch_preview {

void screen(ScreenContext& ctx, const model::LaunchPreview& preview);
void header(ScreenContext& ctx, const model::LaunchPreview& preview);
void body(ScreenContext& ctx, const model::LaunchPreview& preview);
void error_block(ScreenContext& ctx, const std::string& error);
void reply_hint();

// "Setting up Vesmark Harness…" while the harness installs for a vesmark
// launch, else "Starting <kind name>…".
std::string starting_text(const model::Model& model, const model::LaunchPreview& preview);

}  // namespace ui::launch_preview
