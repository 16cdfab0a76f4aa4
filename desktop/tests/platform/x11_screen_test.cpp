// The X screen pieces that need no server: pixel layouts to RGBA, the
// nearest monitor, rectangle overlap; and on an Xvfb of the test's own, the
// two ways of reading the root window giving the same pixels.
#include "platform/desktop/x11_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "support/private_xvfb.h"

namespace {

using platform::PixelLayout;
using platform::XMonitor;
using platform::XRect;

// Packs an 8-bit colour into a pixel of `layout` the way a server stores it.
std::vector<std::uint8_t> pack(const PixelLayout& layout, std::array<std::uint8_t, 3> rgb) {
    std::uint32_t value = 0;
    const std::uint32_t masks[3] = {layout.red_mask, layout.green_mask, layout.blue_mask};
    for (int c = 0; c < 3; ++c) {
        const int shift = std::countr_zero(masks[c]);
        const std::uint32_t max = masks[c] >> shift;
        value |= ((rgb[c] * max + 127) / 255) << shift;
    }
    const int bytes = layout.bits_per_pixel / 8;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) {
        const int byte = layout.msb_first ? bytes - 1 - i : i;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * byte));
    }
    return out;
}

TEST(X11Screen, EveryLayoutGivesRgbaWithFullAlpha) {
    struct Case {
        const char* name;
        PixelLayout layout;
        bool exact_mid;  // channels of 8 bits or more keep 0x12, 0x34, 0x56 exactly
    };
    const Case cases[] = {
        {"depth 24, 32 bits, LSB first", {32, false, 0xff0000, 0x00ff00, 0x0000ff}, true},
        {"depth 24, 32 bits, MSB first", {32, true, 0xff0000, 0x00ff00, 0x0000ff}, true},
        {"depth 24 BGR masks", {32, false, 0x0000ff, 0x00ff00, 0xff0000}, true},
        {"depth 24, packed 24 bits", {24, false, 0xff0000, 0x00ff00, 0x0000ff}, true},
        {"depth 24, packed 24 bits, MSB first", {24, true, 0xff0000, 0x00ff00, 0x0000ff}, true},
        {"depth 30, 10 bits a channel", {32, false, 0x3ff00000, 0x000ffc00, 0x000003ff}, true},
        {"depth 16, 565", {16, false, 0xf800, 0x07e0, 0x001f}, false},
        {"depth 16, 565, MSB first", {16, true, 0xf800, 0x07e0, 0x001f}, false},
        {"depth 15, 555", {16, false, 0x7c00, 0x03e0, 0x001f}, false},
    };
    const std::array<std::uint8_t, 3> colours[] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                                   {255, 255, 255}, {0, 0, 0},   {0x12, 0x34, 0x56}};
    constexpr std::uint32_t kWidth = std::size(colours);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t bytes = c.layout.bits_per_pixel / 8;
        // Two rows with padding after each; the padding must not be read as pixels.
        const std::size_t stride = kWidth * bytes + 7;
        std::vector<std::uint8_t> src(stride * 2, 0xAB);
        for (std::size_t row = 0; row < 2; ++row)
            for (std::size_t i = 0; i < kWidth; ++i) {
                auto p = pack(c.layout, colours[i]);
                // The top byte of a 32-bit pixel (unused, or alpha at depth 32) is not colour.
                if (c.layout.bits_per_pixel == 32 && c.layout.red_mask != 0x3ff00000)
                    p[c.layout.msb_first ? 0 : 3] = 0xCD;
                std::copy(p.begin(), p.end(), src.begin() + static_cast<long>(row * stride + i * bytes));
            }
        std::vector<std::uint8_t> dst(kWidth * 4 * 2, 0);
        platform::convert_pixels(c.layout, src.data(), stride, kWidth, 2, dst.data(), kWidth * 4);
        for (std::size_t row = 0; row < 2; ++row)
            for (std::size_t i = 0; i < kWidth; ++i) {
                const std::uint8_t* d = &dst[(row * kWidth + i) * 4];
                EXPECT_EQ(d[3], 255) << "pixel " << i;
                const bool mid = i == kWidth - 1;
                for (int ch = 0; ch < 3; ++ch) {
                    const int want = colours[i][static_cast<std::size_t>(ch)];
                    if (mid && !c.exact_mid)
                        EXPECT_NEAR(d[ch], want, 5) << "pixel " << i << " channel " << ch;
                    else
                        EXPECT_EQ(d[ch], want) << "pixel " << i << " channel " << ch;
                }
            }
    }
}

TEST(X11Screen, NearestMonitorHoldsOrIsClosestToThePoint) {
    // A 1920 x 1080 monitor with a 1280 x 1024 one to its right.
    const std::vector<XMonitor> two = {{{0, 0, 1920, 1080}, {}, true}, {{1920, 0, 1280, 1024}, {}, false}};
    struct Case {
        std::int64_t x, y;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {100, 100, 0},   {1919, 1079, 0},  // the last pixel of the first
        {1920, 0, 1},    {3199, 1023, 1},  // the first and last pixels of the second
        {2500, 1050, 1},                   // below the second: 27 pixels from it, 581 from the first
        {-50, -50, 0},   {5000, 500, 1},   // outside everything
        {1920, 1060, 0},                   // under the second's bottom edge, touching the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::nearest_monitor(two, c.x, c.y), c.want) << c.x << "," << c.y;

    EXPECT_EQ(platform::nearest_monitor({}, 0, 0), std::nullopt);
    // Equally near two monitors: the first listed.
    const std::vector<XMonitor> apart = {{{0, 0, 100, 100}, {}, true}, {{200, 0, 100, 100}, {}, false}};
    EXPECT_EQ(platform::nearest_monitor(apart, 149, 50), 0u);
    EXPECT_EQ(platform::nearest_monitor(apart, 150, 50), 1u);
    // An empty monitor is never chosen.
    const std::vector<XMonitor> with_empty = {{{0, 0, 0, 0}, {}, true}, {{500, 500, 10, 10}, {}, false}};
    EXPECT_EQ(platform::nearest_monitor(with_empty, 0, 0), 1u);
}

TEST(X11Screen, IntersectionOfRectangles) {
    struct Case {
        XRect a, b, want;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {0, 0, 3200, 1040}, {0, 0, 1920, 1040}},  // a work area above a dock
        {{1920, 0, 1280, 1024}, {0, 40, 3200, 1040}, {1920, 40, 1280, 984}},
        {{0, 0, 100, 100}, {100, 0, 100, 100}, {}},                      // touching edges share nothing
        {{-100, -100, 200, 200}, {0, 0, 1000, 1000}, {0, 0, 100, 100}},  // negative origin
        {{0, 0, 0, 0}, {0, 0, 10, 10}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::intersect(c.a, c.b), c.want);
}

TEST(X11Screen, SharedMemoryAndSocketReadTheSamePixels) {
    // A 4K screen: several bands either way, with colour edges inside bands
    // and on their borders.
    for (int depth : {24, 16}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        auto xvfb = desktop_test::PrivateXvfb::start(3840, 2160, depth);
        if (!xvfb.ok()) GTEST_SKIP() << xvfb.error().message;
        auto conn = platform::XcbConnection::open((*xvfb)->display());
        ASSERT_TRUE(conn.ok()) << conn.error().message;
        std::vector<desktop_test::ColourRect> rects;
        for (int i = 0; i < 24; ++i)
            rects.push_back({(i * 157) % 3700, (i * 263) % 2100, 40 + i * 11, 30 + i * 7,
                             static_cast<std::uint8_t>(i & 1 ? 255 : 0),
                             static_cast<std::uint8_t>(i & 2 ? 255 : 0),
                             static_cast<std::uint8_t>(i & 4 ? 255 : 0)});
        rects.push_back({0, 273, 3840, 1, 255, 255, 0});  // the first row of the second 4 MB band at depth 24
        desktop_test::ColourWindows windows(**conn, rects);
        for (const XRect& r :
             {XRect{0, 0, 3840, 2160}, XRect{1001, 3, 2000, 2150}, XRect{3800, 2100, 100, 100}}) {
            SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
            std::vector<std::uint8_t> shm(static_cast<std::size_t>(r.width * r.height * 4), 1);
            std::vector<std::uint8_t> socket(shm.size(), 2);
            ASSERT_TRUE(platform::capture_root(**conn, r, shm, platform::ReadPath::Any).ok());
            ASSERT_TRUE(platform::capture_root(**conn, r, socket, platform::ReadPath::Socket).ok());
            EXPECT_TRUE(shm == socket);
        }
        // A window's colour lands where it is.
        const XRect whole{0, 0, 3840, 2160};
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(whole.width * whole.height * 4));
        ASSERT_TRUE(platform::capture_root(**conn, whole, rgba).ok());
        const std::uint8_t* p = &rgba[(std::size_t{273} * 3840 + 1234) * 4];
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}),
                  (std::array<std::uint8_t, 4>{255, 255, 0, 255}));
    }
}

}  // namespace
