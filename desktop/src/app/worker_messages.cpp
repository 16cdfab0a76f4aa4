// Worker messages. The desktop's own kinds that need no worker of their own
// are handled here (notices, the tray and hotkey reports, quit); the results
// of the workers are applied by their handlers as those workers land, and
// until then a result is dropped.
#include "app/app.h"
#include "model/debug_log.h"

namespace app {

void App::handle_worker_message(WorkerMessage message) {
    std::visit(
        [this](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, WorkerMessage::Notice>) {
                set_toast(std::move(m.text));
            } else if constexpr (std::is_same_v<T, WorkerMessage::TrayIcon>) {
                model.caps.tray = m.shown;
            } else if constexpr (std::is_same_v<T, WorkerMessage::Hotkeys>) {
                model.caps.global_hotkeys = m.registered;
            } else if constexpr (std::is_same_v<T, WorkerMessage::Quit>) {
                quit_ = true;
            } else if constexpr (std::is_same_v<T, WorkerMessage::ScreenCaptured>) {
                // The pill shows again; a failed capture leaves the select
                // window transparent over the live screen.
                windows.capture.capture_pending = false;
                if (m.generation == point_ask.generation && !m.result.ok())
                    model::debug_line("point & ask: capture failed: " + m.result.error().full_text());
            }
        },
        message.v);
}

}  // namespace app
