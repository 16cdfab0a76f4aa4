// Two Ask panel scenes against their stored reference pictures: the signed-out
// prompt with the account card, and the amber outline of files held over the
// window. A small tolerance absorbs rasteriser differences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/whole_file.h"
#include "fixture/harness.h"
#include "fixture/scenes.h"
#include "support.h"
#include "ui/assets/picture_codec.h"

namespace {

// The pictures beside this file. A build that names its sources relative to
// the build folder gets them from the test program's place, <build>/desktop.
std::filesystem::path references() {
    const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path() / "references";
    if (here.is_absolute()) return here;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return program.parent_path().parent_path() / here;
}

TEST(AskScenes, MatchTheirReferencePictures) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto harness = fixture::Harness::start(1);
    ASSERT_TRUE(harness.ok()) << harness.error().full_text();
    for (const char* name : {"ask-signed-out", "ask-files-over"}) {
        SCOPED_TRACE(name);
        const fixture::Scene* scene = fixture::find_scene(name);
        ASSERT_NE(scene, nullptr);
        fixture::RenderRequest request;
        request.size = scene->size;
        auto out = (*harness)->render(request, [&](fixture::FrameContext& fc) { scene->draw(fc); });
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        auto bytes = pv::read_whole_file(references() / (std::string(name) + ".png"));
        ASSERT_TRUE(bytes.ok()) << bytes.error().full_text();
        const std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
        auto want = assets::decode_picture(data);
        ASSERT_TRUE(want.ok()) << want.error().full_text();
        const assets::Image& got = out->image;
        ASSERT_EQ(got.width, want->width);
        ASSERT_EQ(got.height, want->height);
        std::size_t off = 0;
        for (std::size_t i = 0; i < got.rgba.size(); ++i)
            off += std::abs(int(got.rgba[i]) - int(want->rgba[i])) > 8;
        // At most one channel value in 500 differs by more than the tolerance.
        EXPECT_LE(off, got.rgba.size() / 500) << off << " of " << got.rgba.size();
    }
}

}  // namespace
