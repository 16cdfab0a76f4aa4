// Worker messages. The desktop's own kinds that need no worker of their own
// are handled here (notices, the tray and hotkey reports, quit); the results
// of the workers are applied by their handlers as those workers land, and
// until then a result is dropped.
#include "app/app.h"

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
            }
        },
        message.v);
}

}  // namespace app
