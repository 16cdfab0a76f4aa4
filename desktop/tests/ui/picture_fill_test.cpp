// Pictures that cannot fill what their header asks for fail before the
// decoder reserves memory for them; pictures that can still decode.
#include "ui/assets/picture_fill.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/assets/picture_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes kept_input(const std::string& name) {
    std::ifstream in(std::string(PV_FUZZ_DIR) + "/regressions/desktop_pictures/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes png_of(int width, int height) {
    assets::Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0xff);
    auto png = assets::encode_png_bytes(image);
    EXPECT_TRUE(png.ok());
    return png.ok() ? *png : Bytes{};
}

// The offset of the first chunk of `type`.
std::size_t chunk_at(const Bytes& png, const char* type) {
    const std::string text(png.begin(), png.end());
    return text.find(type) - 4;
}

void put_be32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(PictureFill, DecodeRows) {
    const Bytes small = png_of(3, 2);
    Bytes idat_past_end = small;
    put_be32(idat_past_end, chunk_at(small, "IDAT"), 0x4000'0000);
    Bytes cut_in_data(small.begin(),
                      small.begin() + static_cast<std::ptrdiff_t>(chunk_at(small, "IDAT") + 10));
    // A header of 10,000 x 10,000 (at the pixel limit) over the small one's
    // few bytes of data: 400 MB that 20-odd bytes of deflate cannot give.
    Bytes huge_header = small;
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
    };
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
