// Show me's picture of a capture: scaled into 1600 x 1600 and JPEG-encoded.
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

#include "os/screen_capture.h"

namespace os {

namespace {

constexpr double kShowSide = 1600;
constexpr std::uint64_t kMaxPixels = 64'000'000;
constexpr std::size_t kMaxJpegBytes = 2'500'000;
constexpr int kJpegQuality = 80;

// Rounds to the nearest pixel but never below 1, so a very thin capture still keeps one row or
// column.
std::uint32_t scaled_side(std::uint32_t side, double scale) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(side * scale)));
}

}  // namespace

// Zero in either side gives an empty size.
PictureSize show_picture_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return {};
    // The smaller ratio fits the longer side to 1600, and small displays are scaled up too. For
    // example, 3840 x 2160 gives min(0.4167, 0.7407), so 1600 x 900; 800 x 600 gives a scale of 2,
    // so 1600 x 1200.
    const double scale = std::min(kShowSide / width, kShowSide / height);
    return PictureSize{scaled_side(width, scale), scaled_side(height, scale)};
}

void leave_out_windows(CapturedPicture& picture, const DisplayRect& display,
                       std::span<const DisplayRect> windows) {
    // A buffer whose length does not match width × height × 4 is left untouched rather than read
    // out of bounds.
    if (picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) return;
    // Desktop pixels to picture pixels: whole pixels, clipped.
    auto column = [&](float v) {
        // The clamp allows the value to equal the width, which works as an exclusive end.
        return static_cast<std::uint32_t>(std::clamp(std::floor(v - display.x), 0.0f, float(picture.width)));
    };
    auto row = [&](float v) {
        return static_cast<std::uint32_t>(std::clamp(std::floor(v - display.y), 0.0f, float(picture.height)));
    };
    for (const DisplayRect& w : windows) {
        if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.width) || !std::isfinite(w.height))
            continue;
        // The left edge is floored and the right edge ceiled, so partly covered pixels are greyed
        // too. With display.x 0, x 10.5 and width 2, this gives 10 to 13, which covers pixels 10
        // to 12. A negative width leaves x1 ≤ x0, and nothing is painted.
        const std::uint32_t x0 = column(w.x), x1 = column(std::ceil(w.x + w.width));
        const std::uint32_t y0 = row(w.y), y1 = row(std::ceil(w.y + w.height));
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::uint8_t* p = picture.rgba.data() + (std::size_t{y} * picture.width + x0) * 4;
            for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
                p[0] = p[1] = p[2] = kLeftOutGrey;
                p[3] = 255;
            }
        }
    }
}

pv::Result<ShowCapture> prepare_show_capture(const CapturedPicture& picture, const DisplayRect& display,
                                             float scale) {
    // The product is taken in 64 bits, so two 32-bit sides cannot overflow before the checks.
    const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
    if (pixels > kMaxPixels) return pv::Error("The display is too large to capture safely");
    if (pixels == 0) return pv::Error("the display has no size");
    if (picture.rgba.size() != pixels * 4) return pv::Error("the captured picture is incomplete");

    const PictureSize size = show_picture_size(picture.width, picture.height);
    ShowCapture out;
    out.width = size.width;
    out.height = size.height;
    out.display = display;
    out.scale = scale;
    // Only a capture already at its show size, such as 1600 x 900, is copied unscaled.
    if (size.width == picture.width && size.height == picture.height) {
        out.rgba = picture.rgba;
    } else {
        out.rgba.resize(std::size_t{size.width} * size.height * 4);
        // A stride of 0 means tightly packed rows. All four channels are filtered alike, since
        // alpha is not treated specially.
        const int resized = stbir_resize_uint8_generic(
            picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 0,
            out.rgba.data(), static_cast<int>(size.width), static_cast<int>(size.height), 0, 4,
            STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR,
            nullptr);
        if (resized == 0) return pv::Error("the picture could not be scaled");
    }

    // The encoder reads the first three bytes of each pixel: RGB.
    const int written = stbi_write_jpg_to_func(
        [](void* ctx, void* data, int n) {
            // The encoder may call this several times; each chunk is appended in order.
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(ctx);
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), p, p + n);
        },
        &out.png, static_cast<int>(size.width), static_cast<int>(size.height), 4, out.rgba.data(),
        kJpegQuality);
    if (written == 0 || out.png.empty()) return pv::Error("the JPEG encoder failed");
    // This limit applies to the encoded bytes, after scaling.
    if (out.png.size() > kMaxJpegBytes) return pv::Error("The screen picture is too large");
    return out;
}

}  // namespace os
