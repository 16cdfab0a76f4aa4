// The pictures of a question on their way out: the JPEGs for the maker's AI
// service (one shrunk picture, or several down a ladder of sizes) and the
// note for an agent.
#include "app/images/ask_pictures.h"

#include <gtest/gtest.h>

#include "app/shots/shrink.h"
#include "picture_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace images_test;

std::vector<std::pair<int, int>> sizes(const images::Jpegs& jpegs) {
    std::vector<std::pair<int, int>> out;
    for (const Bytes& j : jpegs) out.push_back(size_of(j));
    return out;
}

std::size_t total(const images::Jpegs& jpegs) {
    std::size_t n = 0;
    for (const Bytes& j : jpegs) n += j.size();
    return n;
}

TEST(AskPictures, Notes) {
    const fs::path one[] = {"/s/added-1-abcdef.png"};
    const fs::path three[] = {"/s/a.png", "/s/b.jpg", "/s/c d.gif"};
    EXPECT_EQ(images::attachment_note({}), "");
    EXPECT_EQ(images::attachment_note(one),
              "\n\nAn image I added (open it to see it): /s/added-1-abcdef.png");
    EXPECT_EQ(images::attachment_note(three),
              "\n\nImages I added (open them to see them):\n- /s/a.png\n- /s/b.jpg\n- /s/c d.gif");
    const fs::path odd[] = {fs::path("/s/\xff.png")};  // shown with the replacement character
    EXPECT_EQ(images::attachment_note(odd), "\n\nAn image I added (open it to see it): /s/\xef\xbf\xbd.png");
}

// The ladder on decoded pictures, under the real limit: how the pictures
// are scaled at the step that fits.
TEST(AskPictures, LadderSizes) {
    const assets::Image photo = picture(4000, 3000);
    const assets::Image tall = picture(900, 5000);
    const assets::Image small = picture(300, 200);
    std::vector<assets::Image> noisy;
    for (std::uint32_t i = 0; i < 6; ++i) noisy.push_back(binary_noise(1280, 960, i + 1));
    struct Row {
        const char* name;
        std::vector<assets::Image> pictures;
        std::vector<std::pair<int, int>> sizes;
    };
    const Row rows[] = {
        {"two photos at the first step", {photo, photo}, {{1280, 960}, {1280, 960}}},
        // trunc(900 x 1280 / 5000) = 230; a small picture is not enlarged
        {"a tall picture", {tall, small}, {{230, 1280}, {300, 200}}},
        // Over 3,900,000 bytes together at (1280, 75).
        {"six noisy pictures at the second step", noisy, std::vector<std::pair<int, int>>(6, {960, 720})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto jpegs = images::ladder_for_ask(r.pictures);
        ASSERT_TRUE(jpegs);
        EXPECT_EQ(sizes(*jpegs), r.sizes);
        EXPECT_LE(total(*jpegs), images::kAskTotalLimit);
    }
}

// Which step the ladder stops at, for limits just at and just under each
// step's total. The pictures are 720 x 540, so every step keeps their size
// and only the quality changes.
TEST(AskPictures, LadderSteps) {
    const std::vector<assets::Image> pictures = {binary_noise(720, 540, 1), picture(720, 540, 40)};
    std::vector<images::Jpegs> at;  // each step's encodings
    std::vector<std::size_t> totals;
    for (const images::AskStep& step : images::kAskSteps) {
        at.push_back({*assets::encode_jpeg(pictures[0], step.quality),
                      *assets::encode_jpeg(pictures[1], step.quality)});
        totals.push_back(total(at.back()));
    }
    ASSERT_GT(totals[0], totals[1]);
    ASSERT_GT(totals[1], totals[2]);
    const struct {
        const char* name;
        std::size_t limit;
        int step;  // -1: none
    } rows[] = {
        {"first step at its total", totals[0], 0},  {"second step", totals[0] - 1, 1},
        {"second step at its total", totals[1], 1}, {"third step", totals[1] - 1, 2},
        {"nothing fits", totals[2] - 1, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto jpegs = images::ladder_for_ask(pictures, r.limit);
        ASSERT_EQ(jpegs.has_value(), r.step >= 0);
        if (jpegs) {
            EXPECT_TRUE(*jpegs == at[static_cast<std::size_t>(r.step)]);
        }
    }
}

TEST(AskPictures, PrepareFromFiles) {
    desktop_test::TempDir dir;
    const auto file = [&](const char* name, const Bytes& bytes) {
        write(dir.path / name, bytes);
        return dir.path / name;
    };
    const fs::path a = file("a.png", png(picture(120, 90)));
    const fs::path b = file("b.jpg", jpeg(picture(800, 600)));
    const fs::path c = file("c.webp", webp(picture(64, 48)));
    const fs::path bmp_png = file("scan.png", bmp(30, 20));
    const fs::path late = file("late.png", cut(png(picture(300, 200, 30)), 200));
    const fs::path empty = file("empty.jpg", {});
    const fs::path gone = dir.path / "gone.png";
    struct Row {
        const char* name;
        std::vector<fs::path> paths;
        std::optional<std::vector<std::pair<int, int>>> sizes;
    };
    const Row rows[] = {
        {"no picture", {}, {{}}},
        {"one picture is never enlarged", {b}, {{{800, 600}}}},
        {"one WebP", {c}, {{{64, 48}}}},
        {"several in their order", {a, b, c, bmp_png}, {{{120, 90}, {800, 600}, {64, 48}, {30, 20}}}},
        {"only the first six",
         {a, a, a, a, a, a, b, b},
         {{{120, 90}, {120, 90}, {120, 90}, {120, 90}, {120, 90}, {120, 90}}}},
        {"a cut picture alone", {late}, std::nullopt},
        {"a cut picture among others", {a, late}, std::nullopt},
        {"an empty file", {a, empty}, std::nullopt},
        {"a missing file", {gone}, std::nullopt},
        {"a missing file among others", {a, gone}, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto jpegs = images::prepare_for_ask(r.paths);
        ASSERT_EQ(jpegs.has_value(), r.sizes.has_value());
        if (!jpegs) continue;
        EXPECT_EQ(sizes(*jpegs), *r.sizes);
        for (const Bytes& j : *jpegs) EXPECT_EQ(assets::guess_format(j), assets::PictureFormat::Jpeg);
    }
}

// The single-picture shrink: the first step within the limit.
TEST(AskPictures, ShrinkForUpload) {
    // A 3000 x 2000 screenshot whose JPEG at (1600, 82) is over a limit and
    // at (1600, 60) under it comes back at (1600, 60), 1600 wide. (The
    // encoder keeps any 1600-pixel picture under the real limit, so the
    // limit here sits between the two sizes.)
    const assets::Image screenshot = binary_noise(3000, 2000, 3);
    const assets::Image at_1600 = shots::fit_within(screenshot, 1600);
    ASSERT_EQ(std::pair(at_1600.width, at_1600.height), std::pair(1600, 1066));
    const Bytes q82 = *assets::encode_jpeg(at_1600, 82), q60 = *assets::encode_jpeg(at_1600, 60);
    ASSERT_GT(q82.size(), q60.size());
    auto second = shots::shrink_picture(screenshot, q82.size() - 1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(*second == q60);
    EXPECT_EQ(size_of(*second), std::pair(1600, 1066));

    // A 900 x 600 picture under every step's side: only the quality moves,
    // and (1200, 60) is no smaller than (1600, 60), so (900, 50) follows.
    const assets::Image small = binary_noise(900, 600, 4);
    const Bytes s82 = *assets::encode_jpeg(small, 82), s60 = *assets::encode_jpeg(small, 60),
                s50 = *assets::encode_jpeg(small, 50);
    const struct {
        const char* name;
        std::size_t limit;
        const Bytes* expected;  // null: nothing
    } rows[] = {
        {"the real limit", shots::kUploadLimit, &s82}, {"just at the first", s82.size(), &s82},
        {"under the first", s82.size() - 1, &s60},     {"under the second and third", s60.size() - 1, &s50},
        {"under all four", s50.size() - 1, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto shrunk = shots::shrink_picture(small, r.limit);
        ASSERT_EQ(shrunk.has_value(), r.expected != nullptr);
        if (shrunk) {
            EXPECT_TRUE(*shrunk == *r.expected);
            EXPECT_EQ(size_of(*shrunk), std::pair(900, 600));  // never enlarged
        }
    }

    // From encoded bytes, under the real limit.
    auto photo = shots::shrink_for_upload(png(picture(800, 600)));
    ASSERT_TRUE(photo);
    EXPECT_EQ(size_of(*photo), std::pair(800, 600));
    EXPECT_TRUE(*photo == *assets::encode_jpeg(picture(800, 600), 82));
    auto big = shots::shrink_for_upload(png(picture(3000, 2000)));
    ASSERT_TRUE(big);
    EXPECT_EQ(size_of(*big), std::pair(1600, 1066));

    EXPECT_FALSE(shots::shrink_for_upload(Bytes{}));
    EXPECT_FALSE(shots::shrink_for_upload(cut(png(picture(50, 50, 40)), 100)));
    EXPECT_FALSE(shots::shrink_for_upload(png_header_only(20'000, 20'000)));  // 400,000,000 pixels
}

}  // namespace
