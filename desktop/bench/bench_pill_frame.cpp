// The edge pill's frame on the GLFW window layer: an idle pill (one window
// drawn), and a hovered, expanded pill with the panel open beside it (two
// windows drawn). Prints the mean time per frame of each. Needs an X display
// (run under xvfb-run).
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>

#include "app/windows/glfw_window_layer.h"
#include "os/window_system.h"

namespace {

constexpr int kFrames = 300;

template <class F>
double mean_ms(F&& frame) {
    for (int i = 0; i < 20; ++i) frame();  // fonts baked, windows open
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kFrames;
}

}  // namespace

int main() {
    auto system = os::WindowSystem::start(1.0f);
    if (!system.ok()) {
        std::fprintf(stderr, "%s\n", system.error().full_text().c_str());
        return 1;
    }
    auto layer = app::GlfwWindowLayer::open(**system, {1860, 291});
    if (!layer.ok()) {
        std::fprintf(stderr, "%s\n", layer.error().full_text().c_str());
        return 1;
    }
    model::Model model;
    std::vector<app::Action> actions;
    auto idle = mean_ms([&] {
        (*system)->prepare_frame();
        (*layer)->draw_pill(model, false, actions);
        (*layer)->end_frame();
        glfwPollEvents();
    });
    model.panel = model::View::Inbox;
    model.inbox.fresh = {"a", "b", "c"};
    (*layer)->send_main({app::windows::WindowCommand::Kind::InnerSize, {}, {50, 213}});
    app::windows::Viewport panel{app::windows::Viewport::Kind::Panel,
                                 "pyrvane-panel",
                                 "Vesmark Pyrvane panel",
                                 {1470, 291, 1850, 591},
                                 {},
                                 {}};
    auto open = mean_ms([&] {
        (*system)->prepare_frame();
        (*layer)->draw_pill(model, true, actions);
        (*layer)->show_viewport(panel);
        (*layer)->end_frame();
        glfwPollEvents();
    });
    std::printf("pill frame: idle %.3f ms, expanded with the panel %.3f ms (%d frames each)\n", idle, open,
                kFrames);
    return 0;
}
