// The screenshot preview: loaded once per path, a failed load kept until the
// path changes, and the ready state of the New Session form drawing the
// picture as its thumbnail.
#include "ui/images/capture_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/json/reader.h"
#include "fixture/harness.h"
#include "support.h"
#include "support/temp_dir.h"
#include "ui/a11y_nodes.h"
#include "ui/assets/picture_codec.h"
#include "ui/sessions/new_session_form.h"

namespace {

namespace fs = std::filesystem;

// Records only the texture names. Ids run 1, 2, 3, so the number of names is the number of
// textures made.
class CountingSink : public assets::TextureSink {
public:
    assets::Texture create(std::string_view name, const assets::Image& img) override {
        names.emplace_back(name);
        return {reinterpret_cast<ImTextureID>(names.size()), img.width, img.height};
    }
    std::vector<std::string> names;
};

// A w x h picture of one colour as PNG (or other bytes) in a file.
fs::path write_png(const fs::path& path, int w, int h, std::array<std::uint8_t, 3> rgb) {
    // A solid, fully opaque picture, w times h pixels of RGBA.
    assets::Image img;
    img.width = w;
    img.height = h;
    for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    const auto png = *assets::encode_png_bytes(img);
    // Written in binary so the PNG bytes reach the file unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    return path;
}

// A success becomes "texture WxH" and a failure becomes its message, so each step compares one
// string.
std::string text_of(const pv::Result<assets::Texture>& r) {
    return r.ok() ? "texture " + std::to_string(r->width) + "x" + std::to_string(r->height)
                  : r.error().message;
}

// The slot remembers one path and its result. With no sink, nothing is made and the answer is "not
// ready". The same file under another spelling is not loaded again. A failed path keeps its
// message until the path changes, and a return to a good file loads it afresh, so the count
// reaches 3.
TEST(CapturePreview, LoadsOncePerPath) {
    desktop_test::TempDir dir;
    const fs::path a = write_png(dir.path / "a.png", 30, 20, {255, 0, 0});
    const fs::path b = write_png(dir.path / "b.png", 8, 16, {0, 0, 255});
    std::ofstream(dir.path / "broken.png") << "not a picture";
    CountingSink sink;
    model::PicturePreview slot;
    // Each step: the path asked for, what comes back, textures made so far.
    const struct {
        const char* name;
        std::string path;
        assets::TextureSink* sink;
        std::string result;
        std::size_t made;
    } steps[] = {
        {"nowhere to make it yet", a.string(), nullptr, "The screenshot isn't ready.", 0},
        {"first load", a.string(), &sink, "texture 30x20", 1},
        {"the same path is not read again", a.string(), &sink, "texture 30x20", 1},
        {"nor another spelling of it", dir.path.string() + "//a.png", &sink, "texture 30x20", 1},
        {"a new path loads", b.string(), &sink, "texture 8x16", 2},
        {"a file that does not decode", (dir.path / "broken.png").string(), &sink,
         "The screenshot preview couldn't be opened. Retake it, or turn it off.", 2},
        {"is not tried again", (dir.path / "broken.png").string(), &sink,
         "The screenshot preview couldn't be opened. Retake it, or turn it off.", 2},
        {"a missing file", (dir.path / "gone.png").string(), &sink,
         "The screenshot preview couldn't be opened. Retake it, or turn it off.", 2},
        {"back to a good file", a.string(), &sink, "texture 30x20", 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(text_of(images::capture_preview(slot, s.sink, s.path)), s.result);
        EXPECT_EQ(sink.names.size(), s.made);
    }
    // Every preview texture is made under the same name.
    EXPECT_EQ(sink.names.back(), "capture-preview");
}

// The bytes of the picture, not the name, decide.
TEST(CapturePreview, FormatFromContent) {
    desktop_test::TempDir dir;
    // A file named .jpg that holds PNG bytes still decodes.
    const fs::path named_jpg = write_png(dir.path / "shot.jpg", 5, 5, {1, 2, 3});
    CountingSink sink;
    model::PicturePreview slot;
    EXPECT_EQ(text_of(images::capture_preview(slot, &sink, named_jpg.string())), "texture 5x5");
}

using ui_test::find_rect;

// The ready state drawn through the render harness: the thumbnail shows the
// picture's own pixels at 120 points high and its proportions, beside the note.
TEST(CapturePreview, ReadyStateShowsTheThumbnail) {
    // The render harness needs a display, so the test is skipped when neither one nor Xvfb is
    // available.
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto h = fixture::Harness::start(1);
    ASSERT_TRUE(h.ok()) << h.error().full_text();
    desktop_test::TempDir dir;
    const fs::path shot = write_png(dir.path / "shot.png", 90, 60, {20, 200, 60});
    model::Model m;
    // One installed agent kind and one folder, with a screenshot in the Ready state at the test
    // picture's path; the form's screenshot input is switched on.
    m.new_session.installed = std::vector<std::string>{"codex"};
    m.new_session.folders = {"/home/u/src"};
    m.new_session.screenshot = {model::Capture::State::Ready, shot.string(), ""};
    model::Inputs inputs;
    inputs.new_session.screenshot = true;
    model::UiState state;
    std::vector<app::Action> actions;
    fixture::RenderRequest req;
    req.size = ImVec2(380, 900);
    auto out = (*h)->render(req, [&](fixture::FrameContext& fc) {
        ui::ScreenContext ctx{m, inputs, state, actions, fc.assets, ui::Environment{"/home/u", 0, true}};
        sessions::new_session_form(ctx, 850);
    });
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    auto tree = pv::json::parse(out->accessibility);
    ASSERT_TRUE(tree.ok());
    // The ready state shows the note about where the picture goes and a Retake button.
    ASSERT_TRUE(find_rect(*tree, "Saved on this computer and given to the agent with its first message."));
    ASSERT_TRUE(find_rect(*tree, "Retake"));
    const auto rect = find_rect(*tree, "Screenshot");
    ASSERT_TRUE(rect);
    // A 90 x 60 picture drawn 120 points high keeps its 3:2 shape, so it is 120 x 1.5 = 180 points
    // wide.
    EXPECT_FLOAT_EQ(rect->GetHeight(), 120);
    EXPECT_FLOAT_EQ(rect->GetWidth(), 180);
    const auto colour_at = [&](float x, float y) {
        const std::uint8_t* p = out->image.pixel(static_cast<int>(x), static_cast<int>(y));
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Samples the centre and two points 12 in from opposite corners, clear of the rounded corners.
    // Each channel must be within 4 of the picture's colour.
    for (const ImVec2 at : {rect->GetCenter(), ImVec2(rect->Min.x + 12, rect->Min.y + 12),
                            ImVec2(rect->Max.x - 12, rect->Max.y - 12)}) {
        const auto c = colour_at(at.x, at.y);
        EXPECT_NEAR(c[0], 20, 4);
        EXPECT_NEAR(c[1], 200, 4);
        EXPECT_NEAR(c[2], 60, 4);
    }
    // The rounded corner lets the panel show through.
    const auto corner = colour_at(rect->Min.x, rect->Min.y);
    // The picture's green is 200. Below 150 at the very corner means the panel shows there, not
    // the picture.
    EXPECT_LT(corner[1], 150);
    // The form records the loaded path in the UI state's preview slot.
    EXPECT_EQ(state.screenshot_preview.path, shot.string());
}

}  // namespace
