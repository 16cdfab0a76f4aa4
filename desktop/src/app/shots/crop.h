// Cropping a captured display to the selected rectangle as PNG: the select
// window's worker crops the frozen picture, the App crops a picture it
// captured again as encoded bytes.
//
// Threads: any; nothing is shared.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "os/captured_picture.h"

namespace shots {

inline constexpr const char* kNothingSelected = "nothing selected";

// A rectangle in picture pixels.
struct CropRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const CropRect&) const = default;
};

// The rectangle clamped to a width x height picture: it starts on the last
// column or row at the latest and ends at the picture's edge. Fails with
// "nothing selected" for an empty rectangle or an empty picture.
pv::Result<CropRect> clamp_crop(std::uint32_t width, std::uint32_t height, CropRect crop);

// PNG bytes (8-bit RGBA) of the clamped region of an RGBA picture. Errors:
// "nothing selected", or the encoder's.
pv::Result<std::vector<std::uint8_t>> crop_to_png(const os::CapturedPicture& picture, CropRect crop);

// The same for encoded picture bytes (format guessed from the content); a
// decoding error is returned.
pv::Result<std::vector<std::uint8_t>> crop_image_bytes_to_png(std::span<const std::uint8_t> bytes,
                                                              CropRect crop);

}  // namespace shots
