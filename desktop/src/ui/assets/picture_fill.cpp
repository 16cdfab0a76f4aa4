#include "ui/assets/picture_fill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace assets {

namespace {

constexpr std::size_t kPngSignatureBytes = 8;
constexpr std::size_t kChunkHeadBytes = 8;  // length and type
constexpr std::size_t kChunkCrcBytes = 4;
constexpr std::size_t kIhdrBytes = 13;
constexpr std::uint32_t kMaxChunkLength = 0x7fff'ffff;
// The zlib header, and a final block that a deflate stream may end with.
constexpr std::uint64_t kDeflateSlackBytes = 64;

pv::Error cut_short() { return pv::Error("the picture's data is cut short"); }

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Bits a pixel takes in the rows, or 0 for a colour type the decoder refuses.
std::uint64_t png_pixel_bits(std::uint8_t depth, std::uint8_t colour) {
    switch (colour) {
        case 0: return depth;
        case 2: return 3u * depth;
        case 3: return depth;
        case 4: return 2u * depth;
        case 6: return 4u * depth;
        default: return 0;
    }
}

}  // namespace

pv::Status check_png_fill(std::span<const std::uint8_t> bytes) {
    std::size_t at = kPngSignatureBytes;
    std::uint64_t data_bytes = 0;  // of every IDAT chunk
    std::uint64_t row_bytes = 0;   // the least the rows take, from IHDR
    while (at + kChunkHeadBytes <= bytes.size()) {
        const std::uint32_t length = be32(bytes.data() + at);
        const char* type = reinterpret_cast<const char*>(bytes.data() + at + 4);
        const std::size_t left = bytes.size() - at - kChunkHeadBytes;
        if (length > kMaxChunkLength || std::uint64_t{length} + kChunkCrcBytes > left) return cut_short();
        const std::uint8_t* body = bytes.data() + at + kChunkHeadBytes;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= kIhdrBytes && row_bytes == 0) {
            const std::uint64_t width = be32(body), height = be32(body + 4);
            // Every pixel's bits, without the filter bytes: less than any
            // layout, interlaced or not, can hold. A row has fewer than 2^38
            // bits; the product with the height is checked before it is taken.
            const std::uint64_t row_bits =
                width * std::max<std::uint64_t>(png_pixel_bits(body[8], body[9]), 1);
            row_bytes = height != 0 && row_bits > UINT64_MAX / 8 / height ? UINT64_MAX / 2
                                                                          : (height * row_bits + 7) / 8;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            data_bytes += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += kChunkHeadBytes + length + kChunkCrcBytes;
    }
    if (row_bytes > data_bytes * kDeflateMaxRatio + kDeflateSlackBytes) return cut_short();
    return pv::ok();
}

pv::Status check_pnm_fill(std::span<const std::uint8_t> bytes, int width, int height) {
    if (bytes.size() < 2 || width <= 0 || height <= 0) return pv::ok();
    const std::uint64_t channels = bytes[1] == '6' ? 3 : 1;
    if (std::uint64_t{bytes.size()} < std::uint64_t(width) * std::uint64_t(height) * channels)
        return cut_short();
    return pv::ok();
}

pv::Status check_ratio_fill(std::span<const std::uint8_t> bytes, int width, int height,
                            std::uint64_t max_pixels_per_byte) {
    if (width <= 0 || height <= 0) return pv::ok();
    if (std::uint64_t(width) * std::uint64_t(height) > std::uint64_t{bytes.size()} * max_pixels_per_byte)
        return cut_short();
    return pv::ok();
}

pv::Status check_webp_fill(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kRiffHeadBytes = 12;  // "RIFF", size, "WEBP"
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
               (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
    };
    if (bytes.size() < kRiffHeadBytes) return cut_short();
    std::size_t at = kRiffHeadBytes;
    while (at + kChunkHeadBytes <= bytes.size()) {
        const std::uint64_t length = le32(at + 4);
        const std::uint64_t padded = length + (length & 1);
        if (padded > bytes.size() - at - kChunkHeadBytes) {
            // The picture chunk itself must be whole; a cut trailer (metadata) is the decoder's to judge.
            if (std::memcmp(bytes.data() + at, "VP8", 3) == 0) return cut_short();
            break;
        }
        at += kChunkHeadBytes + static_cast<std::size_t>(padded);
    }
    return pv::ok();
}

}  // namespace assets
