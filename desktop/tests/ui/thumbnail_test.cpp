// Thumbnails: the size rule, the centred crop, decoding once per path, and
// the placeholder for a file that does not decode.
#include "ui/components/thumbnail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"
#include "ui/assets/image.h"

namespace {

// Records each texture name it is asked for. The returned id is the running count, so ids differ
// and none is zero.
class CountingSink : public assets::TextureSink {
public:
    assets::Texture create(std::string_view name, const assets::Image& img) override {
        names.emplace_back(name);
        return {reinterpret_cast<ImTextureID>(names.size()), img.width, img.height};
    }
    std::vector<std::string> names;
};

TEST(Thumbnail, SizeAndCrop) {
    struct Row {
        const char* name;
        int w, h;
        float tw, th;
    };
    // The long side becomes 160 and the other keeps the aspect ratio. For example, 1000 × 333
    // gives 160 × 53.28, stored as 53, and a small 40 × 20 is enlarged to 160 × 80.
    static const Row rows[] = {
        {"thumb-1.1 wide", 1600, 900, 160, 90},           {"thumb-1.2 tall", 300, 600, 80, 160},
        {"thumb-1.3 small is enlarged", 40, 20, 160, 80}, {"thumb-1.4 square", 160, 160, 160, 160},
        {"thumb-1.5 rounding", 1000, 333, 160, 53},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ImVec2 s = components::thumbnail_size(r.w, r.h);
        EXPECT_EQ(s.x, r.tw);
        EXPECT_EQ(s.y, r.th);
    }
    // For a 200 × 100 image the centred square spans 0.25 to 0.75 across in texture coordinates
    // and the full height.
    const ImRect crop = components::thumbnail_crop(200, 100);
    EXPECT_FLOAT_EQ(crop.Min.x, 0.25f);
    EXPECT_FLOAT_EQ(crop.Max.x, 0.75f);
    EXPECT_FLOAT_EQ(crop.Min.y, 0);
    EXPECT_FLOAT_EQ(crop.Max.y, 1);
}

TEST(Thumbnail, DecodesOncePerPathAndMarksFailures) {
    // The directory name carries the process id so concurrent runs do not share files.
    const auto dir = std::filesystem::temp_directory_path() / ("pyrvane-thumb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    assets::Image img;
    img.width = 320;
    img.height = 200;
    // A 320 × 200 RGBA image with every byte set to 200.
    img.rgba.assign(320u * 200 * 4, 200);
    const auto png = assets::encode_png(img);
    const std::string good = (dir / "shot.png").string(), bad = (dir / "broken.png").string();
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The bad file is plain text. A third path, missing.png, is never created.
    std::ofstream(bad) << "not a picture";

    ui_test::Headless ui;
    CountingSink sink;
    components::Thumbnails table;
    auto draw = [&] {
        components::thumbnail(table, sink, good, 48);
        components::thumbnail(table, sink, bad, 48);
        components::thumbnail(table, sink, (dir / "missing.png").string(), 48);
    };
    ui.settle(draw);
    // A frame after settling must not decode anything again.
    ui.frame(draw);
    // Across all frames only the good file made a texture, and only once, named "thumbnail-" plus
    // its path.
    ASSERT_EQ(sink.names, std::vector<std::string>{"thumbnail-" + good});
    ASSERT_TRUE(table.by_path.at(good).has_value());
    // 320 × 200 scaled to a long side of 160 gives 160 × 100.
    EXPECT_EQ(table.by_path.at(good)->width, 160);
    EXPECT_EQ(table.by_path.at(good)->height, 100);
    // The bad file has an entry, but it holds no texture.
    EXPECT_FALSE(table.by_path.at(bad).has_value());
    // A failed entry is not retried, even once the file becomes readable.
    std::filesystem::copy_file(good, bad, std::filesystem::copy_options::overwrite_existing);
    ui.frame(draw);
    EXPECT_FALSE(table.by_path.at(bad).has_value());
    // No new texture was created after the bad file was replaced.
    EXPECT_EQ(sink.names.size(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
