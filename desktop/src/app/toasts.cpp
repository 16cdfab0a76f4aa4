// The toast.
#include "app/app.h"
#include "model/debug_log.h"

namespace app {

namespace {
constexpr std::chrono::seconds kToastTime{4};
}

void App::set_toast(std::string text) {
    std::uint64_t id = model.toast ? model.toast->id + 1 : 1;
    model::debug_line("toast: " + text);
    model.toast = model::Toast{id, std::move(text)};
    toast_until = clock_->now() + kToastTime;
}

void App::show_toast(std::string_view text) { set_toast(std::string(text)); }

}  // namespace app
