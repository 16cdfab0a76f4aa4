/*
 * Reads and writes picture files. The format comes from the leading bytes, else from the caller's
 * fallback; read_header gets the size, and decode_picture refuses anything past kMaxDecodePixels,
 * or any file whose bytes cannot fill what its header claims, before the decoder allocates. WebP
 * goes through libwebp and every other format through stb, whose int length parameter is guarded
 * first. Decoded buffers are held in unique_ptrs with the library's free function and copied into
 * an Image.
 */
#include "ui/assets/picture_codec.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "ui/assets/picture_fill.h"

namespace assets {

namespace {

// The size check comes first, so a short span is never read past its end; at lets a signature sit
// after other bytes.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

pv::Error decoder_error() {
    const char* why = stbi_failure_reason();
    // The decoder leaves some failures without a readable reason: only a
    // short line of plain text is passed on.
    const std::string_view reason = why != nullptr ? std::string_view(why) : std::string_view();
    // A reason counts as plain only when it is 1 to 80 printable ASCII characters; anything else
    // becomes the generic message.
    const bool plain = !reason.empty() && reason.size() <= 80 &&
                       std::all_of(reason.begin(), reason.end(), [](char c) { return c >= ' ' && c <= '~'; });
    return pv::Error(plain ? std::string(reason) : "the picture couldn't be decoded");
}

// The bytes as the stb calls take them (their lengths are ints).
pv::Result<int> stb_length(std::span<const std::uint8_t> bytes) {
    // Spans longer than INT_MAX would not fit the int length stb takes, so they are refused.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return pv::Error("the picture is too large to decode");
    return static_cast<int>(bytes.size());
}

pv::Result<PictureFormat> format_of(std::span<const std::uint8_t> bytes, PictureFormat fallback) {
    // Only the first 16 bytes are looked at; the fallback is used only when they match no
    // signature.
    PictureFormat f = guess_format(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
    if (f == PictureFormat::Unknown) f = fallback;
    if (f == PictureFormat::Unknown) return pv::Error("the picture's format isn't recognised");
    return f;
}

// The stb write callback: context is the output vector, and each chunk is appended in order.
void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

// Checks each format's signature in turn and returns the first match; WebP needs both the RIFF tag
// at 0 and the WEBP tag at offset 8, and only the P5 and P6 forms of PNM are recognised.
PictureFormat guess_format(std::span<const std::uint8_t> head) {
    if (starts_with(head, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
    if (starts_with(head, "\xff\xd8\xff")) return PictureFormat::Jpeg;
    if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return PictureFormat::Gif;
    if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return PictureFormat::Webp;
    if (starts_with(head, "BM")) return PictureFormat::Bmp;
    if (starts_with(head, "8BPS")) return PictureFormat::Psd;
    if (starts_with(head, "#?RADIANCE\n") || starts_with(head, "#?RGBE\n")) return PictureFormat::Hdr;
    if (starts_with(head, "P5") || starts_with(head, "P6")) return PictureFormat::Pnm;
    return PictureFormat::Unknown;
}

PictureFormat format_of_extension(std::string_view extension) {
    // Matches exactly, so an upper-case "PNG" gives Unknown; PSD, HDR and PNM have no extension
    // here.
    if (extension == "png") return PictureFormat::Png;
    if (extension == "jpg" || extension == "jpeg") return PictureFormat::Jpeg;
    if (extension == "gif") return PictureFormat::Gif;
    if (extension == "webp") return PictureFormat::Webp;
    if (extension == "bmp") return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

pv::Result<PictureSize> read_header(std::span<const std::uint8_t> bytes, PictureFormat fallback) {
    const PictureFormat format = PV_TRY(format_of(bytes, fallback));
    PictureSize size;
    // WebP is not read by stb, so its header goes through WebPGetInfo, which takes a size_t length
    // and needs no int guard.
    if (format == PictureFormat::Webp) {
        if (WebPGetInfo(bytes.data(), bytes.size(), &size.width, &size.height) == 0)
            return pv::Error("the WebP header couldn't be read");
        return size;
    }
    const int length = PV_TRY(stb_length(bytes));
    int channels = 0;
    if (stbi_info_from_memory(bytes.data(), length, &size.width, &size.height, &channels) == 0) {
        // The decoder refuses a PNG header past 2^30 bytes of pixels: its
        // size still reads, for the caller's own limit.
        if (format == PictureFormat::Png && bytes.size() >= 24 && starts_with(bytes, "IHDR", 12)) {
            const auto be32 = [&](std::size_t at) {
                return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                       (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
            };
            const std::uint32_t w = be32(16), h = be32(20);
            // The size is returned only when it is over the limit, so decode_picture refuses it as
            // too large, e.g. 20000 x 20000 = 400,000,000 pixels; a smaller header that still
            // fails gives the decoder's error.
            if (w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX && std::uint64_t{w} * h > kMaxDecodePixels)
                return PictureSize{static_cast<int>(w), static_cast<int>(h)};
        }
        return decoder_error();
    }
    // A zero or negative side from the header is refused here.
    if (size.width <= 0 || size.height <= 0) return pv::Error("the picture has no pixels");
    return size;
}

pv::Result<Image> decode_picture(std::span<const std::uint8_t> bytes, PictureFormat fallback) {
    const PictureSize size = PV_TRY(read_header(bytes, fallback));
    // The product is taken in 64 bits, since two int sides can overflow 32.
    if (static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) > kMaxDecodePixels)
        return pv::Error("the picture is too large to decode");
    // The decoder reserves what the header and the chunk lengths ask for
    // before it reads the data: a file that cannot fill that stops here.
    const PictureFormat format = PV_TRY(format_of(bytes, fallback));
    // PSD and HDR have no fill check and go straight to the decoder.
    if (format == PictureFormat::Png) PV_TRY(check_png_fill(bytes));
    if (format == PictureFormat::Pnm) PV_TRY(check_pnm_fill(bytes, size.width, size.height));
    if (format == PictureFormat::Gif)
        PV_TRY(check_ratio_fill(bytes, size.width, size.height, kGifMaxPixelsPerByte));
    if (format == PictureFormat::Bmp)
        PV_TRY(check_ratio_fill(bytes, size.width, size.height, kBmpMaxPixelsPerByte));
    if (format == PictureFormat::Jpeg)
        PV_TRY(check_ratio_fill(bytes, size.width, size.height, kJpegMaxPixelsPerByte));
    if (format == PictureFormat::Webp) PV_TRY(check_webp_fill(bytes));
    Image image;
    if (format == PictureFormat::Webp) {
        int w = 0, h = 0;
        // WebPDecodeRGBA returns four channels, and the unique_ptr frees its buffer with WebPFree
        // on every return.
        std::unique_ptr<std::uint8_t, void (*)(void*)> data(
            WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h), WebPFree);
        if (!data) return pv::Error("the WebP picture couldn't be decoded");
        image.width = w;
        image.height = h;
        image.rgba.assign(data.get(), data.get() + static_cast<std::size_t>(w) * h * 4);
        return image;
    }
    int w = 0, h = 0, channels = 0;
    // The int cast keeps the length because read_header has already refused spans over INT_MAX for
    // every non-WebP format.
    std::unique_ptr<stbi_uc, void (*)(void*)> data(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4),
        stbi_image_free);
    if (!data) return decoder_error();
    image.width = w;
    image.height = h;
    image.rgba.assign(data.get(), data.get() + static_cast<std::size_t>(w) * h * 4);
    return image;
}

pv::Result<std::vector<std::uint8_t>> encode_png_bytes(const Image& image) {
    std::vector<std::uint8_t> out;
    // An empty image is refused before the encoder is called; stb returns 0 on failure.
    if (image.width <= 0 || image.height <= 0 ||
        stbi_write_png_to_func(append_bytes, &out, image.width, image.height, 4, image.rgba.data(),
                               image.width * 4) == 0)
        return pv::Error("the PNG encoder failed");
    return out;
}

pv::Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image, int quality) {
    if (image.width <= 0 || image.height <= 0) return pv::Error("the JPEG encoder failed");
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<std::uint8_t> rgb(pixels * 3);
    // Alpha is dropped by copying the first three bytes of each pixel, with no compositing, so a
    // transparent pixel keeps whatever colour it stores.
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&rgb[i * 3], &image.rgba[i * 4], 3);
    std::vector<std::uint8_t> out;
    // The quality is passed to stb unchanged.
    if (stbi_write_jpg_to_func(append_bytes, &out, image.width, image.height, 3, rgb.data(), quality) == 0)
        return pv::Error("the JPEG encoder failed");
    return out;
}

int scaled_side(float exact) {
    // The negated comparison catches NaN as well as anything below 1, e.g. 0.4 gives 1.
    if (!(exact >= 1)) return 1;  // also NaN
    // Casting a float at or beyond the int range is undefined, so large values are capped first;
    // otherwise 37.9 truncates to 37.
    if (exact >= static_cast<float>(INT32_MAX)) return INT32_MAX;
    return static_cast<int>(exact);
}

}  // namespace assets
