/*
 * Resizes an RGBA picture with a Lanczos-3 filter in two separable passes. taps_for precomputes,
 * for each output column or row, the range of input samples and their normalised weights;
 * lanczos3_resize applies the column taps across each source row into a float buffer, then the row
 * taps down that buffer into bytes.
 */
#include "app/shots/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace shots {

namespace {

constexpr double kRadius = 3;

// Normalised sinc, sin(pi x) / (pi x), with its limit 1 at zero.
double sinc(double x) {
    if (x == 0) return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    x = std::abs(x);
    // Zero from distance 3 on, so each output sample reads only a bounded window of inputs.
    return x < kRadius ? sinc(x) * sinc(x / kRadius) : 0;
}

// The input samples and their weights for each output sample of one axis.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> taps_for(int in, int out) {
    // Example: 1000 to 500 gives scale and stretch 2 and support 6; output 0 centres at 1.0 and
    // takes inputs 0 to 7, each weighted lanczos3((i + 0.5 - 1) / 2).
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(scale, 1.0);  // a reduction widens the filter
    const double support = kRadius * stretch;
    std::vector<Taps> all(static_cast<std::size_t>(out));
    for (int o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * scale;
        // Taps that would fall outside the picture are dropped here; the normalising below makes
        // the remaining weights sum to 1 near the edges.
        const int first = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int last = std::min(in - 1, static_cast<int>(std::ceil(centre + support)));
        Taps& t = all[static_cast<std::size_t>(o)];
        t.first = first;
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double w = lanczos3((i + 0.5 - centre) / stretch);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Normalising lets a flat colour come out unchanged; a zero sum is left as it is rather
        // than divided by.
        if (sum != 0)
            for (float& w : t.weights) w = static_cast<float>(w / sum);
    }
    return all;
}

// The kernel's negative lobes can overshoot below 0 or above 255 at sharp edges, hence the clamp
// after rounding.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

assets::Image lanczos3_resize(const assets::Image& src, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // An empty source gives an all-zero picture of the requested size.
    if (src.width <= 0 || src.height <= 0)
        return assets::Image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    // Across each row first, into floats; then down each column.
    const std::vector<Taps> across = taps_for(src.width, width);
    // The intermediate stays in floats, so rounding happens only once, after the second pass.
    std::vector<float> rows(static_cast<std::size_t>(width) * src.height * 4);
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* in = src.pixel(0, y);
        float* out = &rows[static_cast<std::size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const Taps& t = across[static_cast<std::size_t>(x)];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = in + (static_cast<std::size_t>(t.first) + k) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = acc[c];
        }
    }
    const std::vector<Taps> down = taps_for(src.height, height);
    assets::Image result{width, height,
                         std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::vector<float> acc(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        const Taps& t = down[static_cast<std::size_t>(y)];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* row = &rows[(static_cast<std::size_t>(t.first) + k) * width * 4];
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += w * row[i];
        }
        std::uint8_t* out = result.pixel(0, y);
        for (std::size_t i = 0; i < acc.size(); ++i) out[i] = to_byte(acc[i]);
    }
    return result;
}

}  // namespace shots
