// Whether a picture file can fill what its header promises, looked at before
// the decoder reserves anything for it. A PNG's chunks must each fit in the
// bytes present, and its picture data, at deflate's best ratio, must be able
// to give the rows its header announces; a PNM must hold every sample.
// Formats not named here pass.
//
// Threads: any; nothing is shared.
#pragma once

#include <cstdint>
#include <span>

#include "common/result.h"

namespace assets {

// Deflate's best ratio: a 258-byte match in two bits.
inline constexpr std::uint64_t kDeflateMaxRatio = 1032;

// Pixels a byte can give at best. LZW (GIF): a 12-bit code for a string of at
// most 4,096 pixels. BMP: one bit a pixel (no compression the decoder takes
// goes lower). JPEG: a block of 8 x 8 pixels takes at least one bit (its DC
// code) in every scan.
inline constexpr std::uint64_t kGifMaxPixelsPerByte = 4096 * 8 / 12 + 1;
inline constexpr std::uint64_t kBmpMaxPixelsPerByte = 8;
inline constexpr std::uint64_t kJpegMaxPixelsPerByte = 64 * 8;

// A PNG's chunk walk. Error: "the picture's data is cut short" when a chunk
// runs past the end of the bytes or the picture data is too short for the
// header's size.
pv::Status check_png_fill(std::span<const std::uint8_t> bytes);

// A binary PNM (P5, P6) of this size. Error: "the picture's data is cut short".
pv::Status check_pnm_fill(std::span<const std::uint8_t> bytes, int width, int height);

// A GIF (its logical screen), BMP or JPEG of this size, at its format's best
// ratio. Error: "the picture's data is cut short".
pv::Status check_ratio_fill(std::span<const std::uint8_t> bytes, int width, int height,
                            std::uint64_t max_pixels_per_byte);

// A WebP's RIFF chunks. Error: "the picture's data is cut short" when one runs
// past the end of the bytes.
pv::Status check_webp_fill(std::span<const std::uint8_t> bytes);

}  // namespace assets
