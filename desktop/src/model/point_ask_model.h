// The state of Point & Ask in the view model: where it stands, the selected
// screenshot, the application it was taken over, and the questions asked
// about it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_context.h"
#include "model/ask/ask.h"
#include "model/capture.h"
#include "model/read_rules.h"

namespace model {

enum class PointAskPhase : std::uint8_t {
    Closed,     // "closed": nothing shown
    Selecting,  // "selecting": the Select window takes a region
    Card,       // "card": the card with the screenshot and the questions
};
inline constexpr std::array<std::string_view, 3> kPointAskPhaseWords = {"closed", "selecting", "card"};

struct PointAskModel {
    PointAskPhase phase = PointAskPhase::Closed;
    Capture screenshot;                    // the selected region
    std::optional<AppContext> context;     // the application under the selection
    std::optional<std::string> recipient;  // the agent id the screenshot goes to
    std::vector<AskTurn> turns;            // the questions asked, in order
    bool asking = false;                   // an answer is streaming in
    bool sending = false;                  // the screenshot is on its way to the agent
    std::optional<std::string> problem;    // the card's error line
    bool listening = false;                // push-to-talk dictation records the question

    // Saved view models: the keys above under their member names.
    static const pv::json::Table<PointAskModel>& json_table();
};

}  // namespace model

namespace pv::json {

template <>
struct WordTable<model::PointAskPhase> {
    static constexpr const auto& words = model::kPointAskPhaseWords;
};

}  // namespace pv::json
