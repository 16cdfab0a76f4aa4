// The seven text faces. Every label names a face and a size in points; the
// face picks the font family (FACE_FAMILIES[face]).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace theme {

enum class Face : std::uint8_t {
    Regular = 0,   // Inter Regular
    Medium = 1,    // Inter Medium
    Semibold = 2,  // Inter SemiBold
    Bold = 3,      // Inter Bold
    Brand = 4,     // Nunito Bold
    Mono = 5,      // JetBrains Mono Regular
    MonoBold = 6,  // JetBrains Mono Bold
};
inline constexpr std::size_t kFaceCount = 7;

// The family name of each face, indexed by the face's number; each is both
// the registered name of its font and the name of a family of that name.
inline constexpr std::array<std::string_view, kFaceCount> FACE_FAMILIES = {
    "Inter Regular", "Inter Medium",   "Inter Semibold",      "Inter Bold",
    "Nunito Bold",   "JetBrains Mono", "JetBrains Mono Bold",
};

constexpr std::string_view family_of(Face f) { return FACE_FAMILIES[static_cast<std::size_t>(f)]; }

}  // namespace theme
