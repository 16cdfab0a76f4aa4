// The application object the window runner drives once per frame. Until the
// full application lands, the App owns the engine and empties its channel
// and set-aside table each frame, so the reader never piles up events.
//
// Threads: UI thread; request_repaint from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/engine.h"

namespace app {

class App {
public:
    virtual ~App() = default;
    // Runs one frame; returns how long the loop may wait before the next.
    virtual std::chrono::milliseconds frame() = 0;
};

// Wakes the window loop from any thread.
using RequestRepaint = std::function<void()>;

std::unique_ptr<App> create_app(std::unique_ptr<os::Engine> engine, std::optional<std::string> page,
                                RequestRepaint request_repaint);

}  // namespace app
