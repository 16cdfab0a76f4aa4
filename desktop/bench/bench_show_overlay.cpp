// The Show me overlay's cost: the desktop's window loop (the pill and the
// overlay over the whole first monitor) while a target pulses, and while it
// stands still under reduced motion, each for a stretch of time (10 s
// unless given in seconds as the first argument). Prints the CPU share of
// one core and the frames drawn. Needs an X display (run under xvfb-run);
// with Mesa's software renderer every frame of the full-screen window is
// drawn on the CPU.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/show/overlay_paint.h"
#include "app/windows/glfw_window_layer.h"
#include "model/view_model.h"
#include "os/window_system.h"

// Last: GLFW's header after the others.
#include <GLFW/glfw3.h>

namespace {

double cpu_seconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(use.ru_utime) + s(use.ru_stime);
}

struct Result {
    double cpu_share = 0;
    int frames = 0;
};

Result run(os::WindowSystem& system, app::GlfwWindowLayer& layer, const os::DisplayRect& display,
           bool reduced, int seconds) {
    app::OverlayTarget target;
    target.title = reduced ? "Vesmark Pyrvane · Show me bench still" : "Vesmark Pyrvane · Show me bench";
    target.shown_at = std::chrono::steady_clock::now();
    target.rect = {display.x + display.width * 0.3f, display.y + display.height * 0.3f,
                   display.x + display.width * 0.3f + 120, display.y + display.height * 0.3f + 40};
    target.step = 1;
    target.display = display;
    target.scale = 1;
    target.reduced_motion = reduced;
    app::windows::Viewport overlay{
        app::windows::Viewport::Kind::Overlay,
        "pyrvane-overlay bench",
        target.title,
        {display.x, display.y, display.x + display.width, display.y + display.height},
        {},
        {}};
    overlay.click_through = true;
    std::optional<app::show::OverlayDrawing> drawn;
    bool repaint = false;
    overlay.content = [&](const assets::Assets&) {
        auto place = [&](std::string_view title, const os::DisplayRect& on) {
            return layer.place_overlay_window(title, on);
        };
        auto painted = app::show::paint_overlay(target, std::chrono::steady_clock::now(), place);
        drawn = std::move(painted.drawing);
        repaint = painted.repaint.has_value();
    };
    overlay.visible_spans = [&](int w, int h) {
        return drawn ? app::show::overlay_spans(*drawn, w, h) : std::vector<os::x11_shape::Span>{};
    };
    model::Model model;
    std::vector<app::Action> actions;
    auto frame = [&] {
        system.prepare_frame();
        system.poll_events();
        layer.draw_pill(model, false, actions);
        layer.show_viewport(overlay);
        layer.end_frame();
        // The desktop's wait: 16 ms while the ring moves, else its idle 250 ms.
        glfwWaitEventsTimeout(repaint ? 0.016 : 0.25);
    };
    // Settle: the window opens and is placed.
    for (int i = 0; i < 30; ++i) frame();
    Result out;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
        frame();
        ++out.frames;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.cpu_share = (cpu_seconds() - cpu0) / wall;
    // The overlay closes: a frame that does not ask for it.
    system.poll_events();
    layer.draw_pill(model, false, actions);
    layer.end_frame();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_show_overlay: no DISPLAY; run it under xvfb-run\n");
        return 2;
    }
    auto system = os::WindowSystem::start(1.0f);
    if (!system.ok()) {
        std::fprintf(stderr, "bench_show_overlay: %s\n", system.error().full_text().c_str());
        return 1;
    }
    auto layer = app::GlfwWindowLayer::open(**system, {10, 10});
    if (!layer.ok()) {
        std::fprintf(stderr, "bench_show_overlay: %s\n", layer.error().full_text().c_str());
        return 1;
    }
    const auto monitors = (*layer)->monitor_areas();
    const app::windows::Rect m = monitors.empty() ? app::windows::kFallbackMonitor : monitors.front();
    const os::DisplayRect display{m.x0, m.y0, m.width(), m.height()};
    for (bool reduced : {false, true}) {
        const Result r = run(**system, **layer, display, reduced, seconds);
        std::printf(
            "show me overlay %s, %d s over %.0fx%.0f: %.1f%% of one core, %d frames (%.1f a second)\n",
            reduced ? "under reduced motion" : "pulsing", seconds, display.width, display.height,
            r.cpu_share * 100.0, r.frames, r.frames / static_cast<double>(seconds));
    }
    return 0;
}
