// Picture files made on the spot for the image tests: encoded pictures of a
// given size and look, PNGs padded to an exact byte count with a chunk that
// decoders pass over, headers that promise more than the file holds.
#pragma once

#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ui/assets/image.h"
#include "ui/assets/picture_codec.h"

namespace images_test {

using Bytes = std::vector<std::uint8_t>;

// A smooth gradient, or noise of the given strength (0 to 255) over it, one
// value per block of block x block pixels (so that it outlives a reduction).
inline assets::Image picture(int width, int height, int noise = 0, std::uint32_t seed = 7, int block = 1) {
    assets::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::mt19937 random(seed);
    const int columns = (width + block - 1) / block;
    std::vector<int> row_noise(static_cast<std::size_t>(columns) * 3);
    for (int y = 0; y < height; ++y) {
        if (y % block == 0)
            for (int& n : row_noise)
                n = noise == 0 ? 0 : static_cast<int>(random() % (2 * noise + 1)) - noise;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = img.pixel(x, y);
            const int base[3] = {x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 128};
            for (int c = 0; c < 3; ++c) {
                const int n = row_noise[static_cast<std::size_t>(x / block) * 3 + c];
                p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + n, 0, 255));
            }
            p[3] = 255;
        }
    }
    return img;
}

// Each channel of each pixel black or full at random: the most a JPEG
// encoder can be asked to keep.
inline assets::Image binary_noise(int width, int height, std::uint32_t seed) {
    assets::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = (i % 4 == 3 || (random() & 1)) ? 255 : 0;
    return img;
}

inline Bytes png(const assets::Image& img) { return *assets::encode_png_bytes(img); }
inline Bytes jpeg(const assets::Image& img, int quality = 90) { return *assets::encode_jpeg(img, quality); }

inline Bytes webp(const assets::Image& img) {
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(img.rgba.data(), img.width, img.height, img.width * 4, &out);
    Bytes bytes(out, out + n);
    WebPFree(out);
    return bytes;
}

// A 24-bit BMP.
inline Bytes bmp(int width, int height) {
    const int row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t data = static_cast<std::uint32_t>(row * height), size = 54 + data;
    Bytes b(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    put32(34, data);
    for (std::uint32_t i = 54; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
    return b;
}

inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

inline Bytes chunk(const char type[4], const Bytes& data) {
    Bytes out;
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t crc = crc32(out.data() + 4, out.size() - 4);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return out;
}

// The PNG with a private ancillary chunk after its header chunk, so that the
// file has exactly `total` bytes.
inline Bytes padded_png(const Bytes& png, std::size_t total) {
    constexpr std::size_t kAfterHeader = 8 + 25;
    Bytes out(png.begin(), png.begin() + kAfterHeader);
    const Bytes pad = chunk("prVt", Bytes(total - png.size() - 12, 0x5a));
    out.insert(out.end(), pad.begin(), pad.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

// A PNG signature and header for width x height RGBA, then `data` as its
// image data and the end chunk: a header that reads, pixels that may not.
inline Bytes png_header_only(std::uint32_t width, std::uint32_t height, const Bytes& data = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    for (const Bytes& c : {chunk("IHDR", ihdr), chunk("IDAT", data), chunk("IEND", {})})
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

inline Bytes cut(Bytes bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

inline void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The size the header of an encoded picture gives.
inline std::pair<int, int> size_of(const Bytes& bytes) {
    auto size = assets::read_header(bytes);
    return size.ok() ? std::pair{size->width, size->height} : std::pair{-1, -1};
}

}  // namespace images_test
