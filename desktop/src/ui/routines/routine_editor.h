// The routine editor: the form of one routine (name, task, folder, agent kind
// and model, cadence, day, time, zone and preferences) drawn below the
// routine list while the form is open, and its button line, which queues the
// save command or closes the form. The editor checks only that a name and a
// task are there; the engine judges the rest and answers with a routineResult.
//
// Threads: the UI thread, inside a frame (the save command's pieces: any).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "model/routine_form.h"
#include "model/view_model.h"
#include "ui/components/env.h"
#include "ui/panel/screen_context.h"

namespace ui::routines {

inline constexpr std::string_view kNoTimezone = "Choose your timezone before saving.";

// "Monday" ... "Sunday" for 0 to 6; "Sunday" above 6.
std::string_view weekday_name(std::uint32_t weekday);

// A fresh request id: a random version 4 UUID as 36 lower-case characters.
std::string new_operation_id();

// The save command of a form whose operation_id is set: action, the draft's
// eleven keys as typed, requestId, id and revision (null when none).
pv::json::Value save_command(const model::Form& form);

// True when "Confirm and save" may be clicked: nothing pending, a name and a
// task that are not only white space.
bool can_save(const model::Model& model, const model::Form& form);

// The models request that runs right after the agent line: a changed kind
// clears the model; a kind not yet asked for gives the kind to load.
std::optional<std::string> models_to_load(model::Form& form);

// The form's lines; each edits its part of the form.
void kind_picker(std::string& kind);
bool model_picker(const std::string& kind, const model::Model& model, const ui::Environment& env,
                  std::optional<std::string>& chosen, bool& searching, std::string& filter);
void cadence_picker(std::string& cadence);
void weekday_choices(std::uint32_t& weekday);
void time_picker(std::uint32_t& hour, std::uint32_t& minute);
// The button line: "Confirm and save" and "Cancel".
void routine_editor(ui::ScreenContext& ctx, model::Form& form);

// The whole editor, top to bottom.
void show_editor(ui::ScreenContext& ctx, model::Form& form);

}  // namespace ui::routines
