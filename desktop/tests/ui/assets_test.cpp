// The embedded pictures: the texture names in build order, their sizes and
// channels, the logo's idle and shadow forms, the rasterised marks.
#include "ui/assets/assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/assets/embedded.h"

namespace {

// Records what would become textures.
class RecordingSink : public assets::TextureSink {
public:
    // Each call records the name and pixels, then returns a texture whose id is the count of calls
    // so far, so ids run 1, 2, 3 and no two textures share one.
    assets::Texture create(std::string_view name, const assets::Image& image) override {
        names.emplace_back(name);
        images.push_back(image);
        return {reinterpret_cast<ImTextureID>(names.size()), image.width, image.height};
    }
    // Finds the first image recorded under the name. An unknown name yields a shared empty Image,
    // so later size or pixel checks fail instead of reading out of range.
    const assets::Image& image(std::string_view name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return images[i];
        }
        static const assets::Image none;
        return none;
    }
    std::vector<std::string> names;
    std::vector<assets::Image> images;
};

// Walks only the alpha byte of each RGBA pixel: offset 3, then every fourth byte. An empty image
// counts as opaque.
bool opaque(const assets::Image& img) {
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) {
        if (img.rgba[i] != 255) return false;
    }
    return true;
}

// Checks the load order: the kind pictures first, as "harness/" plus their key in kKindImages
// order, then the logo, its shadow and idle forms, the mark and the three brand marks.
TEST(Assets, BuildsEveryTextureInOrder) {
    RecordingSink sink;
    auto a = assets::load_images(sink);
    ASSERT_TRUE(a.ok()) << a.error().full_text();
    std::vector<std::string> want;
    for (const auto& k : assets::kKindImages) want.push_back("harness/" + std::string(k.key));
    for (const char* n : {"logo", "logo/shadow", "logo/idle", "vesmark", "brands/google", "brands/github",
                          "brands/apple-authored"}) {
        want.emplace_back(n);
    }
    EXPECT_EQ(sink.names, want);
    // The harness map holds one entry per kind picture and nothing for a key it was never given.
    EXPECT_EQ(a->harness.size(), 18u);
    EXPECT_EQ(a->harness.count("newkind"), 0u);
    EXPECT_EQ(a->logo.width, 1254);
    EXPECT_EQ(a->logo_idle.height, 1254);
    EXPECT_EQ(a->logo_shadow.width, 240);
    EXPECT_EQ(a->mark.width, 256);
    EXPECT_EQ(a->google.width, 52);
    EXPECT_EQ(a->apple.height, 52);
    // The vesmark picture is there twice.
    EXPECT_EQ(a->harness.at("vesmark").width, 256);
    // Both vesmark textures come from separate create calls, so their ids differ while their
    // pixels are the same.
    EXPECT_NE(a->harness.at("vesmark").id, a->mark.id);
    EXPECT_EQ(sink.image("harness/vesmark").rgba, sink.image("vesmark").rgba);
}

// A picture stored with 3 channels is widened to RGBA, so every alpha byte must be 255.
TEST(Assets, KindPicturesHaveTheirSizesAndChannels) {
    RecordingSink sink;
    ASSERT_TRUE(assets::load_images(sink).ok());
    for (const auto& k : assets::kKindImages) {
        SCOPED_TRACE(std::string(k.key));
        const auto& img = sink.image("harness/" + std::string(k.key));
        EXPECT_EQ(img.width, k.width);
        EXPECT_EQ(img.height, k.height);
        EXPECT_EQ(assets::stored_channels(assets::kind_png(k.key)), k.channels);
        if (k.channels == 3) {
            EXPECT_TRUE(opaque(img));
        }
    }
    EXPECT_EQ(sink.image("harness/qwen").height, 126);
    // An unknown kind has no PNG bytes, not an error.
    EXPECT_TRUE(assets::kind_png("newkind").empty());
}

// Two pixels: an orange one and a transparent blue one. Each colour channel keeps 55% of its
// distance from the pixel's Rec. 709 luminance L, and alpha is passed through unchanged.
TEST(Assets, IdleLogoPullsColoursTowardsGrey) {
    assets::Image px;
    px.width = 2;
    px.height = 1;
    px.rgba = {250, 184, 69, 200, 0, 0, 255, 0};
    const assets::Image idle = assets::idle_of(px);
    // L = 0.2126 * 250 + 0.7152 * 184 + 0.0722 * 69 = 189.7886
    EXPECT_EQ(idle.rgba[0], 223);  // round(189.7886 + 0.55 * 60.2114) = round(222.905)
    EXPECT_EQ(idle.rgba[1], 187);  // round(189.7886 - 0.55 * 5.7886) = round(186.605)
    EXPECT_EQ(idle.rgba[2], 123);  // round(189.7886 - 0.55 * 120.7886) = round(123.355)
    EXPECT_EQ(idle.rgba[3], 200);
    EXPECT_EQ(idle.rgba[4], 8);    // L = 18.411; 18.411 - 0.55 * 18.411 = 8.285
    EXPECT_EQ(idle.rgba[6], 149);  // 18.411 + 0.55 * 236.589 = 148.535
    EXPECT_EQ(idle.rgba[7], 0);
}

// A fully opaque 200 x 200 logo gives a 240 x 240 shadow: near-clear at the corner, solid in the
// middle. Pixels mirrored across the diagonal match.
TEST(Assets, ShadowIsAWhiteSilhouetteInTheMiddle) {
    assets::Image logo;
    logo.width = logo.height = 200;
    logo.rgba.assign(200u * 200 * 4, 255);
    const assets::Image s = assets::logo_shadow_of(logo);
    EXPECT_EQ(s.width, 240);
    EXPECT_EQ(s.height, 240);
    EXPECT_EQ(s.pixel(0, 0)[0], 255);  // white everywhere, even where transparent
    EXPECT_LT(s.pixel(0, 0)[3], 5);
    EXPECT_GT(s.pixel(120, 120)[3], 200);
    EXPECT_EQ(s.pixel(120, 60)[3], s.pixel(60, 120)[3]);  // symmetric
}

TEST(Assets, SvgMarksAreFittedCentredAndUnmultiplied) {
    // 100 x 50: 52 wide, 26 high, transparent bands of 13 above and below.
    const std::string wide =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50" fill="#ff0000" fill-opacity="0.5"/></svg>)";
    // 100 x 50 fitted into 52 points gives 52 x 26, centred in a 52 x 52 image. Row 5 lies in the
    // top band and row 46 in the bottom one, which covers rows 39 to 51.
    auto img = assets::render_svg("test/wide", wide);
    ASSERT_TRUE(img.ok()) << img.error().full_text();
    EXPECT_EQ(img->width, 52);
    EXPECT_EQ(img->pixel(26, 5)[3], 0);
    EXPECT_EQ(img->pixel(26, 46)[3], 0);
    const std::uint8_t* mid = img->pixel(26, 26);
    // A fill opacity of 0.5 gives 127.5 of 255, which rounds to 128. A red channel of 255 rather
    // than 128 shows the colour was divided back out of the alpha.
    EXPECT_EQ(mid[3], 128);
    EXPECT_EQ(mid[0], 255);  // unmultiplied
    EXPECT_EQ(mid[1], 0);
    // Every transparent pixel is (0, 0, 0, 0).
    for (std::size_t i = 0; i < img->rgba.size(); i += 4) {
        if (img->rgba[i + 3] == 0) {
            ASSERT_EQ(img->rgba[i] + img->rgba[i + 1] + img->rgba[i + 2], 0);
        }
    }
}

// Both loaders begin their error message with the texture's name; rfind at position 0 tests for
// that prefix.
TEST(Assets, FailuresNameTheTexture) {
    RecordingSink sink;
    const std::uint8_t junk[] = {1, 2, 3, 4};
    // Four bytes with no PNG signature must fail to decode.
    auto png = assets::load_png(sink, "harness/claude", junk);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error().message.rfind("bundled image harness/claude: ", 0), 0u) << png.error().message;
    // An SVG cut off after its opening tag must fail to parse.
    auto svg = assets::render_svg("brands/google", "<svg");
    ASSERT_FALSE(svg.ok());
    EXPECT_EQ(svg.error().message.rfind("bundled SVG brands/google: ", 0), 0u) << svg.error().message;
}

// Each bundled font must be present and more than a few kilobytes long, which catches an empty or
// cut-short entry.
TEST(Assets, EmbeddedFontsAreThere) {
    for (const char* key :
         {"font/inter-regular", "font/inter-medium", "font/inter-semibold", "font/inter-bold",
          "font/nunito-bold", "font/jetbrains-mono-regular", "font/jetbrains-mono-bold"}) {
        SCOPED_TRACE(key);
        EXPECT_GT(assets::Image{}.width + embedded::file(key).size(), 10000u);
    }
    // An unknown key gives empty bytes instead of failing.
    EXPECT_TRUE(embedded::file("font/none").empty());
}

}  // namespace
