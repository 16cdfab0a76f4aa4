// Shrinking a picture for the maker's AI service: one JPEG of at most
// 2,500,000 bytes, reached by trying smaller sizes and lower qualities in a
// fixed order, or nothing when even the last try is too big.
//
// Threads: any; nothing is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/assets/image.h"

namespace shots {

// The largest JPEG sent, in bytes (inclusive).
inline constexpr std::size_t kUploadLimit = 2'500'000;

struct UploadStep {
    int side = 0;     // the longer side at most, in pixels
    int quality = 0;  // the JPEG quality
};

// Tried in this order.
inline constexpr std::array<UploadStep, 4> kUploadSteps = {{{1600, 82}, {1600, 60}, {1200, 60}, {900, 50}}};

// The picture scaled down to `side` on its longer side (Lanczos, radius 3), or
// as it is when it already fits: a picture is never enlarged.
assets::Image fit_within(const assets::Image& picture, int side);

// The first step's JPEG of at most kUploadLimit bytes; none when the
// picture does not decode, an encode fails or every step is over.
std::optional<std::vector<std::uint8_t>> shrink_for_upload(std::span<const std::uint8_t> bytes);

// The same for a decoded picture (its alpha is dropped first), under any
// limit. (This encoder subsamples the colours below quality 91, so at 1600
// pixels even pure noise stays near 2,250,000 bytes: under the upload limit
// the first step always fits.)
std::optional<std::vector<std::uint8_t>> shrink_picture(assets::Image picture,
                                                        std::size_t limit = kUploadLimit);

}  // namespace shots
