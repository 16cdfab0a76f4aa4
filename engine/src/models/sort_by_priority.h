// The order of the model list that Codex reports (`codex debug models`).
#pragma once

#include <cstdint>
#include <vector>

#include "common/json/value.h"

namespace models {

// A model entry's priority: its "priority" member when that is an integer
// that fits a signed 64-bit value, else the largest signed 64-bit value.
std::int64_t priority_key(const pv::json::Value& entry);

// Sorts the entries by priority_key, ascending and stable: entries without a
// usable priority keep Codex's order, after all the others.
void sort_by_priority(std::vector<pv::json::Value>& entries);

}  // namespace models
