/*
 * Implements the Image operations on top of the stb decoder, resizer and PNG writer. Each function
 * returns a new Image or byte vector and leaves its input unchanged; decoded pixels are copied out
 * of stb's buffer, which is freed at once. gaussian_blur is separable: one horizontal pass into
 * float storage, then one vertical pass that rounds back to bytes.
 */
#include "ui/assets/image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace assets {

pv::Result<Image> decode(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0, n = 0;
    // The last argument asks stb for 4 channels whatever the file stores, so the copy below reads
    // width * height * 4 bytes; n receives the stored count and is not used.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (data == nullptr) {
        const char* why = stbi_failure_reason();
        // stb may give no reason, hence the fallback text.
        return pv::Error(why != nullptr ? why : "unknown image format");
    }
    Image img;
    img.width = w;
    img.height = h;
    img.rgba.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(data);
    return img;
}

int stored_channels(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0, n = 0;
    // Reads only the header, so no pixels are allocated; a header stb cannot read gives 0.
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n) == 0) return 0;
    return n;
}

Image resize(const Image& src, int width, int height, Filter filter) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    // Any filter other than Triangle, i.e. Cubic, maps to Catmull-Rom.
    const stbir_filter f = filter == Filter::Triangle ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_CATMULLROM;
    // Alpha-weighted, so transparent pixels do not bleed their colour.
    stbir_resize_uint8_generic(src.rgba.data(), src.width, src.height, 0, out.rgba.data(), width, height, 0,
                               4, 3, 0, STBIR_EDGE_CLAMP, f, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

Image gaussian_blur(const Image& src, float sigma) {
    // A non-positive sigma or an empty image returns an unchanged copy.
    if (sigma <= 0 || src.width == 0 || src.height == 0) return src;
    // Three sigmas cover nearly all of the curve: sigma 24 gives radius 72 and 145 taps.
    const int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const float v = std::exp(-(static_cast<float>(i * i)) / (2 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + radius)] = v;
        sum += v;
    }
    // Normalising to a sum of 1 keeps a flat area at its value despite the truncated tails.
    for (float& v : kernel) v /= sum;
    const int w = src.width, h = src.height;
    // The intermediate pass stays in float so rounding happens only once, at the end.
    std::vector<float> tmp(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                // Out-of-range taps reuse the edge pixel, so borders are not faded towards zero.
                const int sx = std::clamp(x + k, 0, w - 1);
                const float kv = kernel[static_cast<std::size_t>(k + radius)];
                const std::uint8_t* p = src.pixel(sx, y);
                for (int c = 0; c < 4; ++c) acc[c] += kv * p[c];
            }
            std::memcpy(&tmp[(static_cast<std::size_t>(y) * w + x) * 4], acc, sizeof acc);
        }
    }
    Image out = src;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const int sy = std::clamp(y + k, 0, h - 1);
                const float kv = kernel[static_cast<std::size_t>(k + radius)];
                const float* p = &tmp[(static_cast<std::size_t>(sy) * w + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += kv * p[c];
            }
            // Each channel is rounded to nearest and clamped into 0 to 255.
            std::uint8_t* o = out.pixel(x, y);
            for (int c = 0; c < 4; ++c)
                o[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
        }
    }
    return out;
}

std::vector<std::uint8_t> encode_png(const Image& img) {
    std::vector<std::uint8_t> out;
    // The captureless lambda converts to the plain function pointer stb expects and appends each
    // chunk it is handed; the row stride is width * 4.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
            const auto* p = static_cast<const std::uint8_t*>(data);
            v->insert(v->end(), p, p + size);
        },
        &out, img.width, img.height, 4, img.rgba.data(), img.width * 4);
    return out;
}

}  // namespace assets
