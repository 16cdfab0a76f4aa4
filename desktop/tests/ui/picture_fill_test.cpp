// Pictures that cannot fill what their header asks for fail before the
// decoder reserves memory for them; pictures that can still decode.
#include "ui/assets/picture_fill.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/assets/picture_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the string's bytes unchanged, embedded zero bytes included when the string was built with
// an explicit length.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes kept_input(const std::string& name) {
    // A missing file reads as no bytes, which the row loop's emptiness assertion then reports.
    std::ifstream in(std::string(PV_FUZZ_DIR) + "/regressions/desktop_pictures/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes png_of(int width, int height) {
    assets::Image image;
    image.width = width;
    image.height = height;
    // Fills every channel with 0xff. When encoding fails the EXPECT fails and an empty buffer is
    // returned, which the row loop also catches.
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0xff);
    auto png = assets::encode_png_bytes(image);
    EXPECT_TRUE(png.ok());
    return png.ok() ? *png : Bytes{};
}

// The offset of the first chunk of `type`.
std::size_t chunk_at(const Bytes& png, const char* type) {
    const std::string text(png.begin(), png.end());
    // A PNG chunk's four-byte length comes right before its type name, so subtracting 4 gives the
    // chunk's start.
    return text.find(type) - 4;
}

void put_be32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    // Writes v big-endian, as PNG stores its lengths and sizes.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void put_le(Bytes& bytes, std::size_t at, std::uint32_t v, int count) {
    // Writes the low `count` bytes of v little-endian, as GIF and BMP headers store their sizes.
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

assets::Image plain(int width, int height) {
    assets::Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0x80);
    return image;
}

Bytes jpeg_of(int width, int height) {
    auto jpeg = assets::encode_jpeg(plain(width, height), 90);
    EXPECT_TRUE(jpeg.ok());
    return jpeg.ok() ? *jpeg : Bytes{};
}

// A JPEG whose frame header says width x height over the small one's data.
Bytes jpeg_claiming(int width, int height) {
    Bytes jpeg = jpeg_of(8, 8);
    // The i + 9 bound keeps the writes at i + 5..i + 8 inside the buffer. Only the first 0xFF 0xC0
    // (baseline frame) marker is changed.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            // After the marker come a two-byte length and a one-byte precision, so the big-endian
            // height sits at +5 and the width at +7.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

// One white pixel: the smallest whole GIF.
const Bytes kGif1x1 =
    bytes_of(std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x2c\x00\x00\x00\x00\x01"
                         "\x00\x01\x00\x00\x02\x02"
                         "\x44\x01\x00\x3b",
                         35));

Bytes gif_screen(int width, int height) {
    Bytes gif = kGif1x1;
    // Overwrites the two-byte little-endian width and height at offsets 6 and 8. The single pixel
    // of image data stays as it is.
    put_le(gif, 6, static_cast<std::uint32_t>(width), 2);
    put_le(gif, 8, static_cast<std::uint32_t>(height), 2);
    return gif;
}

Bytes bmp_of(int width, int height) {
    Bytes out;
    const assets::Image image = plain(width, height);
    // stb calls the callback one or more times, and each call appends its bytes to `out`. Four
    // channels are written from the RGBA buffer.
    stbi_write_bmp_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<Bytes*>(context);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, width, height, 4, image.rgba.data());
    return out;
}

Bytes bmp_claiming(int width, int height) {
    Bytes bmp = bmp_of(2, 2);
    // In the BMP info header the width sits at offset 18 and the height at 22, each four bytes
    // little-endian. The 2 x 2 pixel data is left unchanged.
    put_le(bmp, 18, static_cast<std::uint32_t>(width), 4);
    put_le(bmp, 22, static_cast<std::uint32_t>(height), 4);
    return bmp;
}

Bytes without_last(Bytes bytes, std::size_t count) {
    // Drops the last `count` bytes, cutting the file short without touching its headers.
    bytes.resize(bytes.size() - count);
    return bytes;
}

Bytes webp_of(int width, int height) {
    const assets::Image image = plain(width, height);
    std::uint8_t* out = nullptr;
    // The stride is width * 4 for RGBA. libwebp allocates `out`, so it is copied and then released
    // with WebPFree.
    const std::size_t size = WebPEncodeLosslessRGBA(image.rgba.data(), width, height, width * 4, &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

TEST(PictureFill, DecodeRows) {
    const Bytes small = png_of(3, 2);
    Bytes idat_past_end = small;
    // The IDAT length becomes 0x4000'0000 bytes (1 GiB), far more than the file holds.
    put_be32(idat_past_end, chunk_at(small, "IDAT"), 0x4000'0000);
    // Keeps the IDAT's length and type plus its first 2 data bytes: 4 + 4 + 2 = 10.
    Bytes cut_in_data(small.begin(),
                      small.begin() + static_cast<std::ptrdiff_t>(chunk_at(small, "IDAT") + 10));
    // A header of 10,000 x 10,000 (at the pixel limit) over the small one's
    // few bytes of data: 400 MB that 20-odd bytes of deflate cannot give.
    Bytes huge_header = small;
    // The width and height start 8 and 12 bytes into the IHDR chunk, after its length and type.
    put_be32(huge_header, chunk_at(small, "IHDR") + 8, 10'000);
    put_be32(huge_header, chunk_at(small, "IHDR") + 12, 10'000);

    const std::string cut = "the picture's data is cut short";
    struct Row {
        const char* name;
        Bytes bytes;
        std::string error;  // empty: decodes
    };
    const Row rows[] = {
        {"fill-1.1 a small PNG", small, ""},
        {"fill-1.2 a large plain PNG", png_of(2000, 2000), ""},
        {"fill-1.3 a PNM with every sample", bytes_of("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06"), ""},
        {"fill-2.1 kept input: IDAT of 1 GiB", kept_input("idat_1gib.png"), cut},
        {"fill-2.2 kept input: IDAT past the end", kept_input("idat_past_the_end"), cut},
        {"fill-2.3 an IDAT length past the end", idat_past_end, cut},
        {"fill-2.4 cut inside the data", cut_in_data, cut},
        {"fill-2.5 a header far larger than its data", huge_header, cut},
        {"fill-2.6 a PNM without its samples", bytes_of("P6\n5000 5000\n255\n\x01\x02"), cut},
        {"fill-3.1 a small GIF", kGif1x1, ""},
        {"fill-3.2 kept input: a GIF screen of 2586 x 24887 in 86 bytes",
         kept_input("gif_screen_without_data"), cut},
        {"fill-3.3 kept input: a GIF screen of 5133 x 12336 in 117 bytes",
         kept_input("gif_screen_5133x12336"), cut},
        {"fill-3.4 a GIF screen of 5000 x 5000 over one pixel's data", gif_screen(5000, 5000), cut},
        {"fill-4.1 a large plain JPEG", jpeg_of(1500, 1500), ""},
        {"fill-4.2 a JPEG frame of 9000 x 9000 over 8 x 8 pixels' data", jpeg_claiming(9000, 9000), cut},
        {"fill-5.1 a BMP", bmp_of(300, 200), ""},
        {"fill-5.2 a BMP header of 9000 x 9000 over 2 x 2 pixels", bmp_claiming(9000, 9000), cut},
        {"fill-6.1 a lossless WebP", webp_of(64, 48), ""},
        {"fill-6.2 a WebP cut inside its picture chunk", without_last(webp_of(64, 48), 4), cut},
    };
    // Success rows must decode. Failure rows must fail with exactly the cut-short message, not
    // with some other decoder error.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.empty());
        auto picture = assets::decode_picture(row.bytes);
        if (row.error.empty()) {
            ASSERT_TRUE(picture.ok()) << picture.error().full_text();
        } else {
            ASSERT_FALSE(picture.ok());
            EXPECT_EQ(picture.error().full_text(), row.error);
        }
    }
}

}  // namespace
