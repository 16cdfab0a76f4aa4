/*
 * Draws the Routines screen: the heading and notes, the error line, one framed group per routine,
 * and then the editor or a "Create a routine" button. Clicks either become RoutineCommand actions
 * on ctx.actions or replace ctx.ui.routine_form; nothing is sent from here. Row buttons are
 * disabled while a routine command is pending or the editor is open, so no row command can be
 * queued meanwhile.
 */
#include "ui/routines/routines_screen.h"

#include <imgui.h>

#include <string>

#include "ui/a11y/recorder.h"
#include "ui/cards/task_cards.h"
#include "ui/components/frame.h"
#include "ui/components/text.h"
#include "ui/routines/routine_editor.h"
#include "ui/routines/routine_rows.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"
#include "ui/theme/style.h"

namespace ui::routines {

using pv::json::Value;

namespace {

void small_text(const std::string& text) {
    const theme::TextStyle& small = theme::text_style("small");
    components::label_ref(text, small.size, small.face, theme::white(255));
}

bool plain_button(const char* caption) {
    const bool clicked = ImGui::Button(caption);
    a11y::record_item(a11y::Role::Button, caption);
    return clicked;
}

// The toolkit's group frame: the theme's outline and corner radius around a
// block that spans the layout.
components::FrameStyle group_frame() {
    components::FrameStyle f;
    f.margins = {6, 6, 6, 6};
    f.stroke = theme::kVisuals.inactive_bg_stroke;
    f.corner = 4;
    return f;
}

// The buttons are drawn even when disabled, so every row keeps the same layout. The early return
// comes after EndDisabled, which keeps the Begin/End calls paired.
void row_actions(ScreenContext& ctx, const Value& routine, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool on = routine_enabled(routine);
    const bool run = plain_button("Run now");
    ImGui::SameLine();
    // The caption follows the routine's current state, and a click sends the opposite change:
    // "pause" when on, "enable" when paused.
    const bool toggle = plain_button(on ? "Pause" : "Enable");
    ImGui::SameLine();
    const bool edit = plain_button("Edit");
    ImGui::SameLine();
    const bool remove = plain_button("Delete");
    ImGui::EndDisabled();
    if (!enabled) return;
    if (run) ctx.actions.push_back(app::Action::RoutineCommand{row_command(routine, "run", std::nullopt)});
    if (toggle)
        ctx.actions.push_back(
            app::Action::RoutineCommand{row_command(routine, "change", on ? "pause" : "enable")});
    if (edit) {
        // Edit replaces the shared form only when the draft reads. Otherwise the click does
        // nothing.
        if (auto form = form_for_edit(routine)) ctx.ui.routine_form = std::move(*form);
    }
    if (remove) ctx.actions.push_back(app::Action::RoutineCommand{row_command(routine, "change", "delete")});
}

}  // namespace

void routine_row(ScreenContext& ctx, const Value& routine, bool enabled) {
    components::Frame frame(group_frame());
    ImGui::BeginGroup();
    // The row spans the layout so that every frame has the same width.
    const float width = ImGui::GetContentRegionAvail().x;
    components::label(routine_title(routine), 13, theme::Face::Semibold, theme::white(255));
    components::label(routine_prompt(routine), 12.5f, theme::Face::Regular, theme::white(255));
    small_text(schedule_line(routine));
    if (auto next = next_run_line(routine)) small_text(*next);
    if (auto last = last_run_line(routine)) small_text(*last);
    if (auto message = last_run_message(routine)) small_text(*message);
    // The launch id is looked up in model.launches, and the loop stops at the first match. An id
    // with no match shows no card.
    if (auto launch_id = last_run_launch(routine)) {
        for (const model::CardLaunch& launch : ctx.model.launches) {
            if (launch.id != *launch_id) continue;
            const model::CardLaunch copy = launch;
            ui::cards::card_view(ctx, copy, true);
            break;
        }
    }
    row_actions(ctx, routine, enabled);
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::EndGroup();
}

void show_routines_screen(ScreenContext& ctx) {
    ImGui::PushID("routines");
    // The panel body lays out without spacing: the screen keeps its own
    // margins and space between items.
    components::Frame margins(components::Margins{16, 16, 14, 14});
    components::ItemSpacing spacing(8);
    ImGui::BeginGroup();
    components::label_str("Routines", 18, theme::Face::Medium, theme::white(255));
    components::label_str("Run tasks on this computer at a time you choose.", 12.5f, theme::Face::Regular,
                          theme::white(255));
    small_text(
        "Pyrvane and this computer must stay available. Missed runs are not caught up. Pausing or deleting a "
        "schedule leaves existing work running.");
    if (ctx.model.routine_error)
        components::label_ref(*ctx.model.routine_error, 12.5f, theme::Face::Regular, theme::kAccent);
    // The same flag disables the buttons of every row.
    const bool enabled = !ctx.model.routine_pending && !ctx.ui.routine_form.open;
    int index = 0;
    for (const Value& routine : ctx.model.routines) {
        // The index scopes the ids, so the identical button labels of different rows stay
        // distinct.
        ImGui::PushID(index++);
        routine_row(ctx, routine, enabled);
        ImGui::PopID();
    }
    if (ctx.ui.routine_form.open) {
        show_editor(ctx, ctx.ui.routine_form);
    } else if (plain_button("Create a routine")) {
        // A new routine starts from the default form with the folder set to the user's home.
        model::Form form = model::Form::default_form();
        form.cwd = ctx.env.home;
        form.open = true;
        ctx.ui.routine_form = std::move(form);
    }
    ImGui::EndGroup();
    // The margin frame is closed explicitly, before the id scope is popped.
    margins.end();
    ImGui::PopID();
}

}  // namespace ui::routines
