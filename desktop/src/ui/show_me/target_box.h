// What the Show me state object says about the target: its box in the
// captured picture and the step its label names.
#pragma once

#include <cstdint>
#include <optional>

#include "common/json/value.h"

namespace ui::show {

// x, y, width and height in picture pixels.
struct Box {
    float x = 0, y = 0, width = 0, height = 0;
};

// The state's `target`.`image` when it is an array of exactly four numbers.
std::optional<Box> read_target_box(const pv::json::Value& state);

// The state's `step` when it is a non-negative whole number, else 1.
std::uint64_t read_step(const pv::json::Value& state);

}  // namespace ui::show
