// Values made once: the window icon shared by every thread, the sign-in
// page's logo as a PNG data URI, and the start instant.
#include "app/made_once.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/base64url.h"
#include "ui/assets/image.h"

namespace {

TEST(MadeOnce, WindowIconIsTheSameForEveryThread) {
    const assets::Image* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &app::logo_image(); });
    std::thread b([&] { seen[1] = &app::logo_image(); });
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);  // one value, made once
    EXPECT_EQ(seen[0], &app::logo_image());
    EXPECT_EQ(seen[0]->width, 64);
    EXPECT_EQ(seen[0]->height, 64);
    EXPECT_EQ(seen[0]->rgba.size(), 64u * 64u * 4u);
}

TEST(MadeOnce, CallbackLogoIsA176PixelPngDataUri) {
    const auto& uri = account::callback_logo_base64();
    ASSERT_TRUE(uri);
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    ASSERT_TRUE(uri->starts_with(kPrefix));
    // Standard base64 as base64url: swap the two letters and drop the padding.
    std::string text = uri->substr(kPrefix.size());
    EXPECT_EQ(text.size() % 4, 0u);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    const auto png = pv::base64url_decode(text, pv::Base64Tail::any);
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto image = assets::decode(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 176);
    EXPECT_EQ(image->height, 176);
    EXPECT_EQ(&uri, &account::callback_logo_base64());
}

TEST(MadeOnce, StartInstantIsKept) {
    const auto first = app::start_instant();
    EXPECT_LE(first, std::chrono::steady_clock::now());
    EXPECT_EQ(app::start_instant(), first);
}

}  // namespace
