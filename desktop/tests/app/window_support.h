// A window layer that records what the windows asked for, with the monitors,
// the input state and the pill body's answers the test sets; and an App
// whose toolkit hands that layer to the frame.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/window_layer.h"
#include "app_support.h"
#include "fake_backends.h"

namespace app_test {

using app::windows::Point;
using app::windows::Rect;
using app::windows::Size;
using app::windows::WindowCommand;

class FakeLayer final : public app::windows::WindowLayer {
public:
    std::vector<Rect> areas{{0, 0, 1920, 1040}};
    std::vector<Rect> displays{{0, 0, 1920, 1080}};
    std::vector<WindowCommand> commands;
    std::vector<std::string> clipboard;
    double clock = 100;
    std::optional<Rect> outer;
    std::optional<Point> pointer;
    bool style_found = false;
    int style_calls = 0;
    app::windows::PillAnswer answer;                              // the next body's answer (taken)
    std::map<std::string, app::windows::ViewportAnswer> answers;  // by viewport id (taken)
    std::vector<app::windows::Viewport> shown;                    // this frame's
    std::vector<app::windows::Viewport> last_frame;               // the last finished frame's
    int work_area_reads = 0;
    int pill_draws = 0;
    std::vector<std::string> uploads;  // the pictures made into textures, by name
    std::vector<std::string> drops;

    std::vector<Rect> work_areas() override {
        ++work_area_reads;
        return areas;
    }
    std::vector<Rect> monitor_areas() override { return displays; }
    void send_main(const WindowCommand& command) override { commands.push_back(command); }
    void copy_to_clipboard(const std::string& text) override { clipboard.push_back(text); }
    double input_clock() override { return clock; }
    std::optional<Rect> main_outer_rect() override { return outer; }
    std::optional<Point> main_pointer() override { return pointer; }
    bool style_tool_window(std::string_view, bool) override {
        ++style_calls;
        return style_found;
    }
    bool style_borderless_window(std::string_view) override { return style_found; }
    app::windows::PillAnswer draw_pill(const model::Model&, bool, std::vector<app::Action>&) override {
        ++pill_draws;
        return std::exchange(answer, {});
    }
    app::windows::ViewportAnswer show_viewport(const app::windows::Viewport& viewport) override {
        shown.push_back(viewport);
        auto found = answers.find(viewport.id);
        if (found == answers.end()) return {};
        auto out = found->second;
        answers.erase(found);
        return out;
    }
    float menu_label_width(const std::string& label) override {
        return 7.0f * static_cast<float>(label.size());
    }
    void end_frame() override { last_frame = std::exchange(shown, {}); }
    std::optional<assets::Texture> upload_picture(std::string_view name,
                                                  const os::CapturedPicture& picture) override {
        uploads.emplace_back(name);
        return assets::Texture{reinterpret_cast<ImTextureID>(std::intptr_t{7}),
                               static_cast<int>(picture.width), static_cast<int>(picture.height)};
    }
    void drop_picture(std::string_view name) override { drops.emplace_back(name); }

    // The window of this id in the last frame, if it was asked for.
    const app::windows::Viewport* window(std::string_view id) const {
        for (const auto& v : last_frame)
            if (v.id == id) return &v;
        return nullptr;
    }
    // The last outer position sent to the main window.
    std::optional<Point> position() const {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->kind == WindowCommand::Kind::OuterPosition) return it->point;
        return std::nullopt;
    }
    std::optional<Size> size() const {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->kind == WindowCommand::Kind::InnerSize) return it->size;
        return std::nullopt;
    }
};

class LayerToolkit final : public app::Toolkit {
public:
    LayerToolkit(std::shared_ptr<ToolkitLog> log, std::shared_ptr<FakeLayer> layer)
        : log_(std::move(log)), layer_(std::move(layer)) {}
    void request_repaint() override { ++log_->repaints; }
    void request_repaint_after(std::chrono::milliseconds after) override { log_->waits.push_back(after); }
    app::windows::WindowLayer* window_layer() override { return layer_.get(); }

private:
    std::shared_ptr<ToolkitLog> log_;
    std::shared_ptr<FakeLayer> layer_;
};

struct WindowHarness : Harness {
    std::shared_ptr<FakeLayer> layer = std::make_shared<FakeLayer>();
    std::shared_ptr<FakeBackends> fake = std::make_shared<FakeBackends>();

    std::unique_ptr<app::App> make_with_windows() {
        app::AppParts parts{std::make_unique<ScriptedEngine>(engine),
                            std::nullopt,
                            std::make_shared<LayerToolkit>(toolkit, layer),
                            clock,
                            std::make_unique<RecordingServices>(services),
                            app::AppFolders{roaming(), local()},
                            fake};
        auto app = app::App::create(std::move(parts));
        // As in Harness::make: the start-up workers' posts land before a
        // test counts anything.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (toolkit->repaints.load() < kStartUpPosts && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return app;
    }
};

}  // namespace app_test
