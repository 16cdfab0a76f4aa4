/*
 * Builds the App the window runner drives. Each frame empties the engine's message channel and its
 * set-aside events, discarding both so the reader never piles them up, then returns the idle
 * interval.
 */
#include "app/engine_app.h"

namespace app {
namespace {

constexpr std::chrono::milliseconds kIdleFrame{250};

class EngineApp final : public App {
public:
    EngineApp(std::unique_ptr<os::Engine> engine, std::optional<std::string> page, RequestRepaint repaint)
        : engine_(std::move(engine)), page_(std::move(page)), repaint_(std::move(repaint)) {}

    std::chrono::milliseconds frame() override {
        // Loops until try_receive finds nothing; events and an engine's death alike are dropped
        // here.
        while (engine_->try_receive()) {
        }
        (void)engine_->take_pending_events();
        return kIdleFrame;
    }

private:
    std::unique_ptr<os::Engine> engine_;
    std::optional<std::string> page_;
    RequestRepaint repaint_;
};

}  // namespace

std::unique_ptr<App> create_app(std::unique_ptr<os::Engine> engine, std::optional<std::string> page,
                                RequestRepaint request_repaint) {
    return std::make_unique<EngineApp>(std::move(engine), std::move(page), std::move(request_repaint));
}

}  // namespace app
