// The Point & Ask card: the window that shows the selected screenshot, the
// application it was taken over, the conversation about it, the question
// field and the row of actions. It reads the view model and appends actions;
// the only things it edits are the question text and its own memory.
//
// Threads: the UI thread, inside the card window's frame (the pure helpers
// anywhere).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/action.h"
#include "model/inputs.h"
#include "model/ui_state.h"
#include "model/view_model.h"
#include "ui/assets/assets.h"
#include "ui/components/env.h"

namespace ui::point_ask {

inline constexpr float kCardWidth = 400;
inline constexpr std::string_view kPreviewOpenFailed =
    "The screenshot preview couldn't be opened. Reselect to try again.";
inline constexpr std::string_view kPermissionNeeded =
    "Screen capture permission is needed. Reselect to try again.";
inline constexpr std::string_view kAgentExited = "That agent has exited. Choose another.";
inline constexpr std::string_view kNoAgent = "No agent running";

// What the card keeps between frames.
struct CardMemory {
    model::PicturePreview preview;  // the screenshot's texture, loaded once per path
    std::optional<std::pair<std::size_t, std::uint64_t>> conversation_seen;  // turns, newest answer's hash
    std::optional<std::uint64_t> focus_seen;                                 // compose_focus taken
};

struct CardData {
    const model::Model& model;
    model::Inputs& inputs;
    model::UiState& ui;
    CardMemory& memory;
    std::vector<app::Action>& actions;
    const assets::Assets& images;
    assets::TextureSink* textures = nullptr;  // where the preview is made
    Environment env;
};

// The message the preview shows instead of a picture, by preference: the
// problem, the preview's own failure, the capture's state; none while
// capturing or with nothing to say.
std::optional<std::string> preview_message(const model::PointAskModel& point_ask,
                                           const std::optional<std::string>& open_failure);

// The factor a w x h picture is drawn at in `width` points under the limit
// (190 without turns, 110 with).
float preview_scale(float picture_width, float picture_height, float width, bool has_turns);

// The action Escape appends: the dictation offer's "Not now" while Point &
// Ask's offer shows, else closing Point & Ask.
app::Action escape_action(const model::Model& model);

// The left part of the action row.
enum class RowLeft : std::uint8_t { SendChip, ChooseAnother, NoAgent };
RowLeft row_left(const model::Model& model);
// The agents a screenshot can go to: those that take a reply, in order.
std::vector<const model::Agent*> recipient_candidates(const model::Model& model);
// Whether the recipient notice shows.
bool recipient_gone_notice(const model::Model& model);

// The question field's row box height from the height of one row and of the
// wrapped text: between one and five rows, at least 22 points.
float field_height(float row_height, float text_height);

// Whether Enter in the field asks (or, signed out, sends).
bool enter_asks(const model::Model& model);

// Draws the card from the window's top-left corner, at most `max_height`
// tall: its height.
float paint_point_ask_card(CardData& data, float max_height);

}  // namespace ui::point_ask

namespace ui::select {

// The card window's body: nothing while `skip` (a capture hides the
// windows), else the card in the whole window; the height it drew.
std::optional<float> card_viewport(point_ask::CardData& data, bool skip, float max_height);

}  // namespace ui::select
