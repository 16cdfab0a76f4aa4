// The task area of one launch: while it runs, the app-access controls and
// its status; the step list; then the chosen cards, each by its kind (result,
// routine suggestion, hand-off, question), with the controls that answer
// them. Every control appends an action; nothing here talks to the engine.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/agents/agent.h"
#include "model/cards.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/color.h"

namespace cards {

// True for the extensions a shell opener would run (js, sh, py, exe, ...,
// letter case ignored), and for any file with an execute bit.
bool is_runnable_file(std::string_view path);

}  // namespace cards

namespace ui::cards {

// The cards drawn, in order: the last two settled cards (not results, not
// waiting), every waiting card, then the last result.
std::vector<const model::Card*> shown_cards(const model::CardLaunch& launch);

// The first waiting card: the number keys' target.
const model::Card* number_key_target(const model::CardLaunch& launch);

struct Line {
    std::string text;
    theme::Rgba color;
};

// The status line of a card by its state (none for waiting and not sending,
// shown, or an unknown word).
std::optional<Line> card_status(const model::Model& model, const model::Card& card);
// The outcome row's words: "Says it's done", "Partly done", "Didn't work".
Line outcome_line(const std::optional<std::string>& outcome);
// The hand-off's reason line.
std::string_view reason_text(const std::optional<std::string>& reason);

void card_view(ScreenContext& ctx, const model::CardLaunch& launch, bool number_keys_free);
void app_access_controls(ScreenContext& ctx, const model::CardLaunch& launch);
void result_card(ScreenContext& ctx, const model::Card& card);
void hand_off_card(ScreenContext& ctx, const model::Card& card, bool answerable);
void option_card(ScreenContext& ctx, const model::Card& card, std::optional<int> number_pick,
                 const std::vector<std::string>& options, bool answerable);
void status_line(const model::Model& model, const model::Card& card);
void error_line(const model::Model& model, const model::Card& card);
// The answer field and Send; true on Send or Enter in the field.
bool answer_row(std::string& text, std::string_view hint, std::string_view id);
// "I've done it" (true) and "I can't right now" (false).
std::optional<bool> done_buttons();

}  // namespace ui::cards

namespace ui::chat {

// The chat's card area: the number keys are free unless the agent's own
// question can be answered in place.
void launch_cards(ScreenContext& ctx, const model::CardLaunch& launch, const model::Agent& agent);

}  // namespace ui::chat
