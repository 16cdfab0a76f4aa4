// Pictures the benchmarks feed the picture code: photo-like gradients with a
// little noise, which compress like photos do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

#include "ui/assets/image.h"

namespace bench {

inline assets::Image photo(int width, int height, unsigned seed) {
    assets::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = img.pixel(x, y);
            const int n = static_cast<int>(random() % 9) - 4;
            p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + n, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp((x + y) * 255 / (width + height) + n, 0, 255));
            p[3] = 255;
        }
    }
    return img;
}

}  // namespace bench
