// One frame of the Settings window's painter for each of its four tabs:
// layout and draw lists in a GUI context without a window (no GPU, no
// display). Prints the mean time per frame of each tab over many frames.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/a11y/recorder.h"
#include "ui/settings/window.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace {

// The number of timed frames per tab; each printed time is the timed loop's wall time divided by
// this.
constexpr int kFrames = 500;

// One whole frame: it bakes any pending fonts first, then starts a frame on a 520x480 display and
// fills it with one undecorated window holding the settings painter. Render builds the draw lists,
// but nothing presents them.
void frame(theme::FontBank& bank, ui::ScreenContext& ctx) {
    bank.bake_pending();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(520, 480);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    settings::show_settings_window(ctx);
    ImGui::End();
    ImGui::Render();
}

}  // namespace

int main() {
    theme::FontBank bank(1);
    ImGuiContext* gui = ImGui::CreateContext(bank.atlas());
    ImGui::SetCurrentContext(gui);
    // With no ini file name, ImGui neither reads nor writes saved window state, so every run
    // starts alike.
    ImGui::GetIO().IniFilename = nullptr;
    theme::install_fonts(gui, bank, std::nullopt);
    a11y::Recorder recorder;
    a11y::set_current(&recorder);

    model::Model m;
    m.system.version = "1.0.0";
    m.system.hooks = {{"claude", model::HookState::On}};
    m.system.notifications_allowed = true;
    m.own_key.status.state = model::KeyStatus::State::Missing;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;

    std::printf("settings frame (layout and draw lists, %d frames each):", kFrames);
    // Tabs 0 to 3 index kTabNames; the first three results end with a comma and the last with a
    // newline, giving one printed line.
    for (std::uint64_t tab = 0; tab < 4; ++tab) {
        state.settings_tab = tab;
        // A fresh context is built after settings_tab is set, so each tab is painted with its own
        // selection.
        ui::ScreenContext ctx{m,       inputs, state,
                              actions, images, ui::Environment{"/home/u", 1.7e12, false, true}};
        // Six untimed frames per tab come first, so font baking and first-frame work stay out of
        // the mean.
        for (int i = 0; i < 6; ++i) {
            recorder.begin_frame();
            frame(bank, ctx);  // fonts baked, caches warm
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            recorder.begin_frame();
            // Cleared every frame, so actions the painter adds do not pile up over 500 frames.
            actions.clear();
            frame(bank, ctx);
        }
        // For example, 250 ms for the 500 frames prints 0.500 ms.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            kFrames;
        std::printf(" %s %.3f ms%s", std::string(settings::kTabNames[tab]).c_str(), ms, tab < 3 ? "," : "\n");
    }
    a11y::set_current(nullptr);
    ImGui::DestroyContext(gui);
    return 0;
}
