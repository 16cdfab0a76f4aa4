// An agent kind's picture, or a letter badge for a kind without one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/assets/assets.h"
#include "ui/components/response.h"

namespace components {

// Corner radius of a logo of side s: round(0.22 s).
std::uint8_t agent_logo_corner(float s);

// The letter of the badge: the first character of the kind's display name,
// or "?" when the name is empty.
std::string agent_badge_letter(std::string_view kind);

// A square of side size (no click sense) with the kind's picture, or the
// badge; hovering shows the display name.
Response agent_logo(const assets::Assets& assets, std::string_view kind, float size);

}  // namespace components
