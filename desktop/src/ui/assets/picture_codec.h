// Picture files as the attachments, the upload shrinking and the screenshot
// preview read and write them: the format guessed from the first bytes (the
// file name's extension only when they say nothing), the header read alone,
// a full decode that refuses a picture of more than 100,000,000 pixels before
// it allocates anything large, and the PNG and JPEG encoders. PNG, JPEG, GIF
// (first frame), BMP, PSD, HDR and PNM go through the stb decoder, WebP
// through libwebp.
//
// Threads: any; nothing is shared.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ui/assets/image.h"

namespace assets {

// The largest picture a decode takes, in pixels.
inline constexpr std::uint64_t kMaxDecodePixels = 100'000'000;

enum class PictureFormat : std::uint8_t { Unknown, Png, Jpeg, Gif, Webp, Bmp, Psd, Hdr, Pnm };

// The format the first bytes announce (at most 16 are looked at).
PictureFormat guess_format(std::span<const std::uint8_t> head);

// The format a lower-cased extension names ("png", "jpg", "jpeg", "gif",
// "webp", "bmp"); Unknown for any other.
PictureFormat format_of_extension(std::string_view extension);

struct PictureSize {
    int width = 0;   // pixels
    int height = 0;  // pixels
};

// Width and height from the header, the format guessed from the bytes, else
// `fallback`. Errors: "the picture's format isn't recognised", or the
// decoder's message.
pv::Result<PictureSize> read_header(std::span<const std::uint8_t> bytes,
                                    PictureFormat fallback = PictureFormat::Unknown);

// The whole picture as 8-bit RGBA (a picture without alpha is opaque).
// Errors: those of read_header, "the picture is too large to decode" past
// kMaxDecodePixels, "the picture's data is cut short" when the file cannot
// fill what its header asks for (picture_fill.h), or the decoder's message.
pv::Result<Image> decode_picture(std::span<const std::uint8_t> bytes,
                                 PictureFormat fallback = PictureFormat::Unknown);

// PNG bytes (8-bit RGBA, the encoder's default settings). Error: "the PNG
// encoder failed".
pv::Result<std::vector<std::uint8_t>> encode_png_bytes(const Image& image);

// Baseline JPEG bytes at the quality (1 to 100) with the alpha channel
// dropped. Error: "the JPEG encoder failed".
pv::Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image, int quality);

// The side of a scaled picture from its exact value: truncated towards zero,
// at least 1, and at most INT32_MAX.
int scaled_side(float exact);

}  // namespace assets
