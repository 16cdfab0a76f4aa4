// What the panel hands its body and the body hands every panel screen each
// frame: the view model (read), the text inputs and the screens' view state
// (read and written), the frame's action list (appended to), the embedded
// pictures, the environment and the Ask view's memory.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <vector>

#include "model/action.h"
#include "model/inputs.h"
#include "model/ui_state.h"
#include "model/view_model.h"
#include "ui/assets/assets.h"
#include "ui/assistant/ask_memory.h"
#include "ui/components/env.h"

namespace ui {

struct ScreenContext {
    const model::Model& model;
    model::Inputs& inputs;
    model::UiState& ui;
    std::vector<app::Action>& actions;  // applied after the frame, in order
    const assets::Assets& images;
    Environment env;
    AskMemory* ask = nullptr;  // the Ask view's memory; the panel's screens only
};

}  // namespace ui
