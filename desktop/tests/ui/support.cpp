/*
 * Headless gives each test its own GUI context over a FontBank atlas, and each frame feeds it the
 * given pointer and key state, records accessibility nodes and lays out the draw callback in a
 * window that fills the surface. The constructor restores whatever context was current, so frame
 * makes its own context current each time. ensure_display reuses DISPLAY when it is set; otherwise
 * it starts one private Xvfb per process, reads back the display number that Xvfb picks, points
 * DISPLAY at it and stops it at exit.
 */
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ui/components/keyboard_focus.h"
#include "ui/components/popup_layer.h"
#include "ui/theme/style.h"

extern char** environ;

namespace ui_test {

Headless::Headless(ImVec2 size, float density) : bank_(density), size_(size) {
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext(bank_.atlas());
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Identity key map, so Input::key indexes KeysDown directly; a test can remap a key, as with
    // Enter to 13.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    theme::install_fonts(ctx_, bank_, std::nullopt);
    // Leaves the new context current only when no context was current before.
    ImGui::SetCurrentContext(prev == nullptr ? ctx_ : prev);
}

Headless::~Headless() {
    // Clears the global recorder only if it still points at this one.
    if (a11y::current() == &a11y_) a11y::set_current(nullptr);
    ImGui::DestroyContext(ctx_);
}

// Keys are set fresh each frame: all are released, then at most one is held.
void Headless::frame(const std::function<void()>& draw, const Input& in) {
    bank_.bake_pending();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = size_;
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = in.mouse;
    io.MouseDown[0] = in.down;
    io.MouseDown[1] = in.right_down;
    for (bool& k : io.KeysDown) k = false;
    if (in.key >= 0) io.KeysDown[in.key] = true;
    a11y_.begin_frame();
    a11y::set_current(&a11y_);
    components::before_new_frame();
    ImGui::NewFrame();
    components::after_new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size_);
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    ImGui::Render();
}

// Stops once a frame bakes no new font, but only from the second frame on, so it runs two to four
// frames.
void Headless::settle(const std::function<void()>& draw) {
    for (int i = 0; i < 4; ++i) {
        const std::size_t before = bank_.baked_count();
        frame(draw);
        bank_.bake_pending();
        if (bank_.baked_count() == before && i > 0) break;
    }
}

namespace {

pid_t g_xvfb = 0;

void stop_xvfb() {
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
        g_xvfb = 0;
    }
}

}  // namespace

bool ensure_display() {
    const char* d = std::getenv("DISPLAY");
    if (d != nullptr && *d != '\0') return true;
    static int tried = 0;
    // Only the first call spawns; later calls report whether that spawn worked.
    if (tried++ > 0) return g_xvfb > 0;
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end first: the pipe may itself sit on fd 3.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {
        const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"), const_cast<char*>("3"),
        const_cast<char*>("-screen"),   const_cast<char*>("0"),          const_cast<char*>("1280x1024x24"),
        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets the read hit end of file if Xvfb exits without writing.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    g_xvfb = pid;
    std::atexit(stop_xvfb);
    // A display number of 1 gives DISPLAY=:1.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

}  // namespace ui_test
