#include "app/run_gui.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "app/show/session.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/app.h"
#include "app/windows/glfw_window_layer.h"
#include "app/windows/native_window.h"
#include "model/debug_log.h"
#include "os/engine/engine.h"
#include "os/folders.h"
#include "os/window_system.h"
#include "platform/helper_child.h"

namespace app {
namespace {

// Wakes the loop from any thread while the window system runs.
class Waker {
public:
    void set_running(bool running) {
        std::lock_guard lock(mu_);
        running_ = running;
    }
    void wake() {
        std::lock_guard lock(mu_);
        if (running_) glfwPostEmptyEvent();
    }

private:
    std::mutex mu_;
    bool running_ = false;
};

// Waits for SIGINT and SIGTERM (blocked in every thread) and asks the loop
// to end.
class SignalWatch {
public:
    SignalWatch(std::atomic<bool>& quit, Waker& waker) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::thread([this, &quit, &waker] {
            while (true) {
                int sig = 0;
                if (sigwait(&set_, &sig) != 0) continue;
                if (finishing_.load()) return;
                quit.store(true);
                waker.wake();
            }
        });
    }
    ~SignalWatch() {
        finishing_.store(true);
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }

private:
    sigset_t set_;
    std::atomic<bool> finishing_{false};
    std::thread thread_;
};

std::vector<WorkArea> work_areas() {
    std::vector<WorkArea> out;
    for (const windows::Rect& r : monitor_work_areas()) out.push_back({r.x0, r.y0, r.x1, r.y1});
    return out;
}

// The App's toolkit over GLFW: a repaint from any thread wakes the loop,
// and the frame's wait is the shortest one asked for since the last frame.
class GlfwToolkit final : public Toolkit {
public:
    GlfwToolkit(Waker& waker, GlfwWindowLayer& layer) : waker_(waker), layer_(layer) {}
    float scale() const override { return layer_.scale(); }
    windows::WindowLayer* window_layer() override { return &layer_; }
    void request_repaint() override { waker_.wake(); }
    void request_repaint_after(std::chrono::milliseconds after) override {
        if (!wait_ || after < *wait_) wait_ = after;
    }
    // The wait before the next frame; the App asks for one each frame.
    std::chrono::milliseconds take_wait() {
        auto wait = wait_.value_or(std::chrono::milliseconds(250));
        wait_.reset();
        return wait;
    }

private:
    Waker& waker_;
    GlfwWindowLayer& layer_;
    std::optional<std::chrono::milliseconds> wait_;
};

}  // namespace

pv::Status run_gui(const std::string& terminal, const std::optional<std::string>& page) {
    std::atomic<bool> quit{false};
    Waker waker;
    SignalWatch signals(quit, waker);  // before any other thread starts, so all inherit the mask

    auto engine = PV_TRY(os::Engine::start(terminal));
    // Text is baked at the monitor's density, so it stays sharp on HiDPI screens.
    auto system = PV_TRY(os::WindowSystem::start(os::WindowSystem::kMonitorDensity));
    auto options = native_window_options(work_areas());
    auto layer = PV_TRY(GlfwWindowLayer::open(*system, {options.x, options.y}));
    waker.set_running(true);
    {
        auto toolkit = std::make_shared<GlfwToolkit>(waker, *layer);
        AppParts parts{wrap_engine(std::move(engine)),
                       page,
                       toolkit,
                       std::make_shared<SystemClock>(),
                       desktop_services(),
                       AppFolders{os::roaming_dir(), os::local_data_dir()}};
        auto app = App::create(std::move(parts));
        app->spawn_overlay_session = overlay::spawn_session;
        while (!quit.load() && !app->quit_requested() && !layer->closed()) {
            system->prepare_frame();
            app->update();
            glfwWaitEventsTimeout(std::chrono::duration<double>(toolkit->take_wait()).count());
        }
        model::debug_line("frames drawn: " + std::to_string(app->frames));
    }  // the App goes, and with it the engine
    // A picker or a transcription still running does not outlive the desktop.
    platform::end_running_helpers();
    waker.set_running(false);
    layer.reset();
    system.reset();
    return pv::ok();
}

}  // namespace app
