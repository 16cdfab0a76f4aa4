// Pictures in memory and the operations the look needs on them: decoding
// (format from the bytes), resizing with a triangle or cubic filter, a
// Gaussian blur, PNG encoding. Pixels are 8-bit RGBA, unmultiplied, rows top
// to bottom.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace assets {

struct Image {
    int width = 0;                   // pixels
    int height = 0;                  // pixels
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    const std::uint8_t* pixel(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    std::uint8_t* pixel(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Decodes PNG, JPEG, GIF (first frame), BMP and the other formats of the
// decoder, converted to RGBA (an image without alpha becomes opaque). The
// error is the decoder's message.
pv::Result<Image> decode(std::span<const std::uint8_t> bytes);

// The number of colour channels the file stores (3 for RGB, 4 for RGBA), or
// 0 when the header does not read.
int stored_channels(std::span<const std::uint8_t> bytes);

// Triangle: bilinear; Cubic: Catmull-Rom, sharper for reductions.
enum class Filter : std::uint8_t { Triangle, Cubic };

// Resizes to width x height pixels.
Image resize(const Image& src, int width, int height, Filter filter);

// Gaussian blur of all four channels with standard deviation sigma (pixels);
// edges are clamped.
Image gaussian_blur(const Image& src, float sigma);

// PNG bytes of the image (RGBA).
std::vector<std::uint8_t> encode_png(const Image& img);

}  // namespace assets
