// The New Session form's pickers: the framed picker field, the spinner row,
// the model picker (menu and search), the agent chips with their overflow
// menu, the folder field with its menu, and the Enter presses of the frame's
// input list that the form's fields take.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/models.h"
#include "ui/components/env.h"
#include "ui/components/response.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/icons.h"

namespace sessions {

// Takes every press of Enter (or keypad Enter) with the given Shift state and
// no other modifier out of the frame's input; returns how many were taken.
int take_enter_presses(bool shift);

// The framed full-width field with a leading icon, a text shortened in the
// middle and the up/down chevron; 34 points high.
components::Response picker_field(std::string_view id_text, theme::IconKind icon, std::string_view text);

// A spinner and a grey text on one row.
void spinner_row(const ui::Environment& env, std::string_view text, float size);

// The model picker for one kind; writes `chosen`, `searching` and `query`.
// True when "Retry loading models" was clicked.
bool model_picker(std::string_view kind, const model::ModelList* list, std::optional<std::string>& chosen,
                  bool& searching, std::string& query, const ui::Environment& env);

// The form's model section for the effective kind: pushes ChooseModel and RequestModels.
void model_row(ui::ScreenContext& ctx, const std::string& kind);

// The agent chips, or the spinner while the installed kinds are not known.
void agent_list(ui::ScreenContext& ctx, const std::optional<std::string>& selected);

// The folder field and its menu.
void folder_picker(ui::ScreenContext& ctx);

}  // namespace sessions
