/*
 * Turns a picture into a JPEG within a byte limit by walking kUploadSteps: each step scales the
 * opaque picture to fit its side, reusing the previous scaled copy when the effective side is
 * unchanged, and encodes at its quality until one result fits.
 */
#include "app/shots/shrink.h"

#include <algorithm>

#include "app/shots/lanczos.h"
#include "ui/assets/picture_codec.h"

namespace shots {

assets::Image fit_within(const assets::Image& picture, int side) {
    const int longer = std::max(picture.width, picture.height);
    // A picture that already fits is returned as it is, so no step enlarges it.
    if (side >= longer) return picture;
    const float factor = static_cast<float>(side) / static_cast<float>(longer);
    return lanczos3_resize(picture, assets::scaled_side(static_cast<float>(picture.width) * factor),
                           assets::scaled_side(factor * static_cast<float>(picture.height)));
}

std::optional<std::vector<std::uint8_t>> shrink_picture(assets::Image picture, std::size_t limit) {
    // Each fourth byte is alpha; setting it to 255 drops transparency.
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
    const int longer = std::max(picture.width, picture.height);
    std::optional<assets::Image> scaled;  // kept while the side stays the same
    int scaled_for = 0;
    for (const UploadStep& step : kUploadSteps) {
        // Example: for a 1000-pixel picture the first three steps all map to side 1000, so it is
        // scaled once and only the quality changes; at 900 it is scaled again.
        const int side = std::min(step.side, longer);
        if (!scaled || scaled_for != side) {
            scaled = fit_within(picture, step.side);
            scaled_for = side;
        }
        auto jpeg = assets::encode_jpeg(*scaled, step.quality);
        // One encode failure ends the search with none.
        if (!jpeg.ok()) return std::nullopt;
        if (jpeg->size() <= limit) return std::move(*jpeg);
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> shrink_for_upload(std::span<const std::uint8_t> bytes) {
    auto picture = assets::decode_picture(bytes);
    if (!picture.ok()) return std::nullopt;
    return shrink_picture(std::move(*picture));
}

}  // namespace shots
