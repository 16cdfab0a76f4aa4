// The toast.
#include "app/app.h"
#include "model/debug_log.h"

namespace app {

namespace {
// Each toast's id is the previous toast's id plus one, or 1 when none is set, so repeating the
// same text still counts as a new toast.
constexpr std::chrono::seconds kToastTime{4};
}

void App::set_toast(std::string text) { set_toast(std::move(text), kToastTime); }

void App::set_toast(std::string text, std::chrono::milliseconds lasting) {
    std::uint64_t id = model.toast ? model.toast->id + 1 : 1;
    model::debug_line("toast: " + text);
    model.toast = model::Toast{id, std::move(text)};
    toast_time = lasting;
    toast_drawn = false;
    toast_until = clock_->now() + lasting;
}

void App::note_toast_drawn() {
    // Only the first draw after set_toast restarts the count; any later call returns here.
    if (!model.toast || toast_drawn) return;
    toast_drawn = true;
    toast_until = clock_->now() + toast_time;
}

void App::show_toast(std::string_view text) { set_toast(std::string(text)); }

}  // namespace app
