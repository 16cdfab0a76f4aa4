// The fixture document that the fixture runner renders: which window it
// shows (Surface), the saved view model and view state it shows, the texts
// being typed, and the home folder, clock and reduced-motion setting the
// painters see instead of the computer's.
//
// Read from JSON text with read_text<Fixture>() by the saved-model rules
// (model/read_rules.h): an object by key or an array in key order, every key
// with a default, a repeated key failing, one bad value failing the whole
// document with its line and column.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/inputs.h"
#include "model/read_rules.h"
#include "model/ui_state.h"
#include "model/view_model.h"

namespace model {

// The window a fixture renders: panel 380 wide, Point & Ask card 400 wide
// (both as high as the fixture's maxHeight), welcome 540 x 640, settings
// 520 x 480, each times the fixture's scale.
enum class Surface : std::uint8_t { Panel, PointAsk, Welcome, Settings };
inline constexpr std::array<std::string_view, 4> kSurfaceWords = {"panel", "pointAsk", "welcome", "settings"};

// The word, compared whole and exactly ("PointAsk" and "point_ask" fail,
// listing the four words).
Result<Surface> surface_from_str(std::string_view word);

// A Surface from JSON text: the word as a string, or {"<word>": null}.
Result<Surface> surface_from_text(std::string_view text);

std::string_view word(Surface s);

struct Fixture {
    // The document's keys; any other key is ignored, and case counts
    // ("maxheight" is not maxHeight).
    enum class Field : std::uint8_t { Surface, MaxHeight, NowMs, Home, ReduceMotion, Model, Inputs, View };
    static constexpr std::array<std::string_view, 8> kKeys = {"surface",      "maxHeight", "nowMs",  "home",
                                                              "reduceMotion", "model",     "inputs", "view"};

    // The field a key names, or none for a key that is ignored.
    static std::optional<Field> field_from_str(std::string_view key);

    Surface surface = Surface::Panel;
    std::optional<float> max_height;  // points; none: the runner's own height
    double now_ms = 0;                // the painters' clock, ms since the Unix epoch
    std::string home;                 // the painters' home folder
    bool reduce_motion = false;       // painters draw still frames
    Model model;
    Inputs inputs;
    UiState view;

    static const pv::json::Table<Fixture>& json_table();
};

}  // namespace model

namespace pv::json {

template <>
struct WordTable<model::Surface> {
    static constexpr const auto& words = model::kSurfaceWords;
};

}  // namespace pv::json
