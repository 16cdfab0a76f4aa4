/*
 * Crops an RGBA picture to a clamped rectangle and encodes the region as PNG. Both entry points go
 * through crop_rows, which calls clamp_crop first, so every crop is clamped the same way.
 * crop_to_png takes raw captured pixels; crop_image_bytes_to_png decodes encoded bytes first and
 * passes its decoding error on.
 */
#include "app/shots/crop.h"

#include <algorithm>
#include <cstring>

#include "ui/assets/picture_codec.h"

namespace shots {

namespace {

// Copies the clamped region row by row; `stride` is the source's row in bytes.
pv::Result<std::vector<std::uint8_t>> crop_rows(const std::uint8_t* rgba, std::uint32_t width,
                                                std::uint32_t height, CropRect crop) {
    // Clamping first keeps every memcpy below inside the source rows.
    const CropRect c = PV_TRY(clamp_crop(width, height, crop));
    const std::size_t stride = std::size_t{width} * 4;
    assets::Image region;
    region.width = static_cast<int>(c.width);
    region.height = static_cast<int>(c.height);
    region.rgba.resize(std::size_t{c.width} * c.height * 4);
    const std::size_t row = std::size_t{c.width} * 4;
    // Example: a 10-pixel-wide source has a 40-byte stride, so a crop at x 2, y 3 copies its first
    // row from byte 3 * 40 + 8 = 128.
    for (std::uint32_t y = 0; y < c.height; ++y)
        std::memcpy(region.rgba.data() + y * row,
                    rgba + (std::size_t{c.y} + y) * stride + std::size_t{c.x} * 4, row);
    return assets::encode_png_bytes(region);
}

}  // namespace

pv::Result<CropRect> clamp_crop(std::uint32_t width, std::uint32_t height, CropRect crop) {
    if (crop.width == 0 || crop.height == 0 || width == 0 || height == 0) return pv::Error(kNothingSelected);
    CropRect c;
    // A start beyond the picture is pulled onto its last column or row: a 100-pixel-wide picture
    // cropped at x 150, width 20 gives x 99 and width min(20, 1) = 1.
    c.x = std::min(crop.x, width - 1);
    c.y = std::min(crop.y, height - 1);
    c.width = std::min(crop.width, width - c.x);
    c.height = std::min(crop.height, height - c.y);
    return c;
}

pv::Result<std::vector<std::uint8_t>> crop_to_png(const os::CapturedPicture& picture, CropRect crop) {
    // A buffer shorter than width x height x 4 bytes is reported as nothing selected.
    if (picture.rgba.size() < std::size_t{picture.width} * picture.height * 4)
        return pv::Error(kNothingSelected);
    return crop_rows(picture.rgba.data(), picture.width, picture.height, crop);
}

pv::Result<std::vector<std::uint8_t>> crop_image_bytes_to_png(std::span<const std::uint8_t> bytes,
                                                              CropRect crop) {
    const assets::Image picture = PV_TRY(assets::decode_picture(bytes));
    return crop_rows(picture.rgba.data(), static_cast<std::uint32_t>(picture.width),
                     static_cast<std::uint32_t>(picture.height), crop);
}

}  // namespace shots
