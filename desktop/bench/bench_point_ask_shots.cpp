// The cost of Point & Ask's two picture steps on a whole 3840 x 2160
// display: crop_to_png of the full capture (the select window's crop worker,
// when the user clicks for the whole screen) and shrink_for_upload of that
// PNG (what an Ask about it sends to the maker's AI service). Both run on
// worker threads; the times say how long the card waits for its picture.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "app/shots/crop.h"
#include "app/shots/shrink.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A screen-like picture: flat panels, text-like stripes and a photo area.
os::CapturedPicture screen(std::uint32_t w, std::uint32_t h) {
    os::CapturedPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
            if (x < w / 3) {
                const bool ink = (y / 3) % 6 == 0 && (x / 5 + y) % 7 != 0;
                px[0] = px[1] = px[2] = ink ? 30 : 245;
            } else if (y < h / 2) {
                px[0] = 40, px[1] = 44, px[2] = 52;
            } else {
                const int n = static_cast<int>(random() % 17) - 8;
                px[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / w) + n, 0, 255));
                px[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / h) + n, 0, 255));
                px[2] = static_cast<std::uint8_t>(std::clamp(128 + n, 0, 255));
            }
            px[3] = 255;
        }
    return p;
}

}  // namespace

int main() {
    constexpr int kRuns = 3;
    const os::CapturedPicture capture = screen(3840, 2160);
    std::vector<std::uint8_t> png;
    double crop_ms = 1e18;
    for (int i = 0; i < kRuns; ++i) {
        const auto t = Clock::now();
        auto out = shots::crop_to_png(capture, {0, 0, 3840, 2160});
        crop_ms = std::min(crop_ms, ms_since(t));
        if (!out.ok()) {
            std::fprintf(stderr, "crop failed: %s\n", out.error().full_text().c_str());
            return 1;
        }
        png = std::move(*out);
    }
    double shrink_ms = 1e18;
    std::size_t jpeg_bytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto t = Clock::now();
        auto jpeg = shots::shrink_for_upload(png);
        shrink_ms = std::min(shrink_ms, ms_since(t));
        if (!jpeg) {
            std::fprintf(stderr, "shrink gave nothing\n");
            return 1;
        }
        jpeg_bytes = jpeg->size();
    }
    std::printf("crop_to_png 3840x2160: %.1f ms (best of %d), %zu bytes\n", crop_ms, kRuns, png.size());
    std::printf("shrink_for_upload of it: %.1f ms (best of %d), %zu bytes\n", shrink_ms, kRuns, jpeg_bytes);
    return 0;
}
