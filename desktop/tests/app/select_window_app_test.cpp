// The Select window as the App drives it: the frozen display becomes its
// picture, a selection crops exactly those pixels and opens the card with a
// new PNG of the screenshots folder; without a frozen display a selection
// takes a fresh screenshot; a cancel closes Point & Ask or goes back to the
// card.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/app.h"
#include "app/shots/crop.h"
#include "ui/assets/picture_codec.h"
#include "window_support.h"

namespace {

using app_test::Rect;
using app_test::WindowHarness;
using namespace std::chrono_literals;

// Builds a capture whose pixels encode their own position: red is x mod 256, green is y mod 256
// and blue is x / 256 + 16 × (y / 256). For example, pixel (300, 260) is red 44, green 4, blue 17,
// so any crop can be checked pixel by pixel.
os::SharedCapture frozen_display(std::uint32_t w, std::uint32_t h) {
    auto p = std::make_shared<os::CapturedPicture>();
    p->width = w;
    p->height = h;
    // Uses four bytes per pixel in RGBA order, with rows packed and no padding.
    p->rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p->rgba[(std::size_t{y} * w + x) * 4];
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>(x / 256 + 16 * (y / 256));
            px[3] = 255;
        }
    // The bounds start at 0,0 with the picture's own size, so display and picture coordinates
    // coincide.
    return os::SharedCapture{p, os::DisplayBounds{0, 0, static_cast<float>(w), static_cast<float>(h)}};
}

struct SelectFixture : ::testing::Test {
    WindowHarness h;
    std::unique_ptr<app::App> app;

    // Marks the welcome as done and clears its timer, so only the Select window is in play,
    // starting in the Selecting phase.
    void SetUp() override {
        app = h.make_with_windows();
        app->model.prefs.welcomed = true;
        app->welcome_at.reset();
        app->model.point_ask.phase = model::PointAskPhase::Selecting;
    }
    // Each frame advances the app clock and the layer's clock by 16 ms before updating.
    void frame() {
        h.clock->advance(16ms);
        h.layer->clock += 0.016;
        app->update();
    }
    // Frames until `done`, for at most 20 s.
    bool frames_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // The window's body reports this outcome on the next frame.
    void choose(ImRect selection) {
        // Sets what the Select body would report; the App acts on it during the next update.
        app->select_state.window_rect = ImRect(0, 0, 1920, 1079);
        app->select_state.selected = ui::select::Selected{selection};
    }
};

TEST_F(SelectFixture, AFrozenDisplayIsDrawnAndCroppedExactly) {
    // The frozen picture is uploaded once as a texture, and the Select window is drawn opaque over
    // it.
    app->point_ask_frozen = frozen_display(1920, 1080);
    frame();
    const auto* select = h.layer->window("pyrvane-select");
    ASSERT_NE(select, nullptr);
    EXPECT_FALSE(select->transparent);
    EXPECT_EQ(h.layer->uploads, std::vector<std::string>{"point-ask/frozen"});
    ASSERT_TRUE(app->frozen_texture);

    // Selecting 100,100 to 500,400 moves to the Card phase and drops the frozen picture and its
    // texture. The crop then finishes over later frames.
    choose(ImRect(100, 100, 500, 400));
    frame();
    EXPECT_EQ(app->model.point_ask.phase, model::PointAskPhase::Card);
    EXPECT_FALSE(app->point_ask_frozen);
    EXPECT_FALSE(app->frozen_texture);
    EXPECT_EQ(h.layer->drops, std::vector<std::string>{"point-ask/frozen"});
    ASSERT_TRUE(
        frames_until([&] { return app->model.point_ask.screenshot.state == model::Capture::State::Ready; }));
    const std::filesystem::path saved = app->model.point_ask.screenshot.path;
    EXPECT_EQ(saved.parent_path(), h.local() / "screenshots");
    EXPECT_TRUE(saved.filename().string().starts_with("point-"));
    std::ifstream in(saved, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    auto picture = assets::decode_picture(bytes);
    ASSERT_TRUE(picture.ok());
    // The crop is 400×300, the selection's size, and picture (x, y) holds display (100 + x, 100 +
    // y). For example, (399, 299) carries red 499 mod 256 = 243, green 399 mod 256 = 143 and blue
    // 1 + 16 × 1 = 17.
    ASSERT_EQ(picture->width, 400);
    ASSERT_EQ(picture->height, 300);
    for (int y : {0, 150, 299})
        for (int x : {0, 200, 399}) {
            const std::uint8_t* px = picture->pixel(x, y);
            EXPECT_EQ(px[0], static_cast<std::uint8_t>(100 + x));
            EXPECT_EQ(px[1], static_cast<std::uint8_t>(100 + y));
            EXPECT_EQ(px[2], static_cast<std::uint8_t>((100 + x) / 256 + 16 * ((100 + y) / 256)));
        }
    // The card opens beside the selection.
    const auto* card = h.layer->window("pyrvane-card");
    ASSERT_NE(card, nullptr);
    // The card starts 14 units right of the selection's right edge at 500 and is 400 wide.
    EXPECT_FLOAT_EQ(card->rect.x0, 514);
    EXPECT_FLOAT_EQ(card->rect.width(), 400);
}

TEST_F(SelectFixture, WithoutAFrozenDisplayASelectionTakesAFreshScreenshot) {
    // The fresh screenshot is read, cropped to the selection and deleted.
    const std::filesystem::path fresh = h.dir.path / "fresh.png";
    // A uniform 640×480 PNG is written to the path the fake screenshot call returns.
    os::CapturedPicture whole{640, 480, std::vector<std::uint8_t>(640u * 480u * 4u, 90)};
    const std::vector<std::uint8_t> bytes = *shots::crop_to_png(whole, {0, 0, 640, 480});
    std::ofstream(fresh, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    h.fake->screenshot = [fresh] { return pv::Result<std::filesystem::path>(fresh); };
    frame();
    ASSERT_NE(h.layer->window("pyrvane-select"), nullptr);
    // With no frozen picture, the Select window is transparent.
    EXPECT_TRUE(h.layer->window("pyrvane-select")->transparent);
    choose(ImRect(100, 100, 500, 400));
    frame();
    EXPECT_EQ(app->model.point_ask.phase, model::PointAskPhase::Card);
    ASSERT_TRUE(
        frames_until([&] { return app->model.point_ask.screenshot.state == model::Capture::State::Ready; }));
    const std::filesystem::path saved = app->model.point_ask.screenshot.path;
    EXPECT_EQ(saved.parent_path(), h.local() / "screenshots");
    EXPECT_TRUE(saved.filename().string().starts_with("point-"));
    // After cropping, the fresh screenshot file is deleted, and the picture kept on the App is
    // narrower than the full 640.
    EXPECT_FALSE(std::filesystem::exists(fresh));
    ASSERT_TRUE(app->point_ask_picture);
    auto cropped = assets::decode_picture(*app->point_ask_picture);
    ASSERT_TRUE(cropped.ok());
    EXPECT_LT(cropped->width, 640);
    // The fake's call list is read under its mutex.
    std::lock_guard lock(h.fake->mu);
    EXPECT_NE(std::find(h.fake->calls.begin(), h.fake->calls.end(), "screenshot"), h.fake->calls.end());
}

TEST_F(SelectFixture, CancelClosesOrReturnsToTheCard) {
    frame();
    // With no earlier selection, a cancel closes Point & Ask. Once `selected` is set by an earlier
    // pick, a cancel returns to the Card phase instead.
    app->select_state.cancelled = true;
    frame();
    EXPECT_EQ(app->model.point_ask.phase, model::PointAskPhase::Closed);

    // After an earlier selection a cancel goes back to the card.
    app->model.point_ask.phase = model::PointAskPhase::Selecting;
    app->point_ask.selected = true;
    app->point_ask.selection = Rect{100, 100, 500, 400};
    frame();
    app->select_state.cancelled = true;
    frame();
    EXPECT_EQ(app->model.point_ask.phase, model::PointAskPhase::Card);
}

// A zero-size selection crops nothing from the frozen picture, so the App asks for a fresh
// screenshot. The fake's default screenshot fails here, so the capture ends Failed with the
// platform's message.
TEST_F(SelectFixture, ASelectionThatMissesThePictureCropsNothing) {
    app->point_ask_frozen = frozen_display(1920, 1080);
    frame();
    choose(ImRect(300, 300, 300, 300));  // no width: the whole-window rule is the body's, not the App's
    frame();
    EXPECT_EQ(app->model.point_ask.phase, model::PointAskPhase::Card);
    // A fresh screenshot is asked for instead; no crop runs.
    ASSERT_TRUE(frames_until(
        [&] { return app->model.point_ask.screenshot.state != model::Capture::State::Capturing; }));
    EXPECT_EQ(app->model.point_ask.screenshot.state, model::Capture::State::Failed);
    EXPECT_EQ(app->model.point_ask.screenshot.message, "Linux couldn't capture the screen");
}

}  // namespace
