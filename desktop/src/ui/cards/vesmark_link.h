// The card that explains the link to Vesmark Desktop, shows its state and
// offers the one action that fits it: connect, cancel a pairing, disconnect,
// open the app or get it. The full form (Settings) adds an illustration and
// an introduction; the panel form leaves both out. The card reads the view
// model and appends actions; it keeps two fields of UiState for the
// illustration's marching dashes.
//
// Threads: the UI thread, inside a frame (the pure helpers anywhere).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/action.h"
#include "model/status.h"
#include "model/ui_state.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/color.h"

namespace ui::cards {

// What the card shows for a link state.
struct LinkState {
    std::string_view chip;                                // the status chip's label
    theme::Rgba chip_color;                               // its dot, label and (at 14 %) fill
    std::string status_line;                              // the line under the header
    std::string_view button;                              // the action button's caption
    std::string_view button_tip;                          // its hover text; empty: none
    app::Action action = app::Action::OpenVesmarkSite{};  // what a click appends
};

// The state by the exact status word; any other word, and no record, reads
// as not installed.
LinkState link_state(const std::optional<model::VesmarkLink>& link);

// The dashes of the illustration's link line, as [from, to) x ranges: dashes
// `dash` long every dash + 5 points, the first starting at start + offset,
// each clipped to end and one that would start before start cut to begin
// there.
std::vector<std::pair<float, float>> link_dashes(float start, float end, float dash, float offset);

// The dashes' offset: 0, except while paired, motion is allowed and less than
// 4000 ms have passed since changed_at_ms; then -((seconds since 2001-01-01
// UTC at now_ms) * 24 mod 11), a floating remainder in 0 .. 11.
float dash_offset(bool paired, bool reduce_motion, double now_ms, double changed_at_ms);

// Records a new `paired` flag in the kept state (with now_ms as the time it
// changed) when the card has seen none or another one.
void note_paired(model::UiState& ui, bool paired, double now_ms);

// The card body: illustration (full form), header, introduction (full
// form), status line, pairing frame when a code is set, the red message.
void vesmark_desktop_intro(ScreenContext& ctx, bool panel_form, bool paired,
                           const std::optional<model::VesmarkLink>& link);

// The row of the title and status chip, and the action button.
void vesmark_link_header(const std::optional<model::VesmarkLink>& link, std::vector<app::Action>& actions);

// The title and the status chip in a column `width` points wide.
void vesmark_link_status(float width, const std::optional<model::VesmarkLink>& link);

// The pairing row: spinner, the two instruction lines and the code.
void vesmark_pairing_code(std::string_view code, const Environment& env);

}  // namespace ui::cards

namespace ui {

// The framed box around the card body: margins 12, fill white at 7 %, corner
// 14, a 1-point stroke in green at 35 % while the model's link is paired,
// else white at 10 %.
void vesmark_desktop_card(ScreenContext& ctx, bool panel_form);

}  // namespace ui
