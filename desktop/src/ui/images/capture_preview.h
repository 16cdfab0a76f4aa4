// The preview of a screenshot file for the screens that show one: the file
// is decoded once per path, inside the frame that first asks, and made into
// the texture "capture-preview"; a failed load is not tried again until the
// path changes.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <string_view>

#include "common/result.h"
#include "model/ui_state.h"
#include "ui/assets/texture.h"

namespace images {

inline constexpr std::string_view kPreviewFailedText =
    "The screenshot preview couldn't be opened. Retake it, or turn it off.";
inline constexpr std::string_view kPreviewNotReadyText = "The screenshot isn't ready.";

// The texture of the file at `path`, loaded into `slot` when the slot holds
// another path. Fails with kPreviewFailedText when the file does not read or
// decode, and with kPreviewNotReadyText when there is nowhere to make the
// texture (no sink) or nothing was loaded.
pv::Result<assets::Texture> capture_preview(model::PicturePreview& slot, assets::TextureSink* sink,
                                            std::string_view path);

}  // namespace images
