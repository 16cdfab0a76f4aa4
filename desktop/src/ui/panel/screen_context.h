// What the panel hands its body and the body hands every panel screen each
// frame: the view model (read), the text inputs and the screens' view state
// (read and written), the frame's action list (appended to), the embedded
// pictures, the environment, the Show me capture and the Ask view's memory.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/action.h"
#include "model/inputs.h"
#include "model/ui_state.h"
#include "model/view_model.h"
#include "ui/assets/assets.h"
#include "ui/assistant/ask_memory.h"
#include "ui/components/env.h"

namespace ui {

// A picture the desktop captured, as a screen draws it: RGBA rows, 4 bytes a
// pixel. `version` changes whenever the pixels do, so a texture made of it is
// made again only then.
struct CapturedPicture {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    std::uint64_t version = 0;
};

struct ScreenContext {
    const model::Model& model;
    model::Inputs& inputs;
    model::UiState& ui;
    std::vector<app::Action>& actions;  // applied after the frame, in order
    const assets::Assets& images;
    Environment env;
    std::optional<CapturedPicture> show_me_picture = std::nullopt;  // the guide's last capture
    AskMemory* ask = nullptr;  // the Ask view's memory; the panel's screens only
};

}  // namespace ui
