// The desktop program as a new user meets it, on an X server of the test's
// own: the real engine under it, every folder in a temporary folder, the
// welcome already seen, its debug lines in a file. The test drives it with
// xdotool and looks at its windows and at the screen's pixels.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_starter.h"
#include "support/own_xvfb.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/window_manager.h"

namespace desktop_test {

struct LiveRect {
    int x = 0, y = 0, width = 0, height = 0;
    int x1() const { return x + width; }
    int y1() const { return y + height; }
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

class LiveDesktop {
public:
    // The root's colour, behind every window.
    static constexpr Rgb kBackground{0x30, 0x60, 0xa0};

    // Starts Xvfb (1280 x 800, or `screen` as "WIDTHxHEIGHTxDEPTH"), with
    // `openbox` a window manager on it, and points DISPLAY at it; the desktop
    // starts with start().
    explicit LiveDesktop(bool openbox, const std::string& screen = "1280x800x24");
    ~LiveDesktop();
    LiveDesktop(const LiveDesktop&) = delete;
    LiveDesktop& operator=(const LiveDesktop&) = delete;

    // Why the display or the window manager did not start; empty when they did.
    std::string failure() const;
    const TempDir& dir() const { return dir_; }

    // The state file the desktop starts with (by default the welcome seen).
    void set_state_file(std::string json) { state_json_ = std::move(json); }

    // Starts the desktop with these environment changes on top of the
    // folders'; false when it cannot start.
    bool start(const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {},
               const std::vector<std::string>& args = {});
    // Starts the program again with the same environment and these
    // arguments (a later start hands them to the running one) and waits up
    // to 30 s for it to end; false when it does not start or end.
    bool start_again(const std::vector<std::string>& args) const;
    // The same, giving the later start's exit code; none when it does not
    // start or end.
    std::optional<int> run_again(const std::vector<std::string>& args) const;
    // Kills the desktop (SIGKILL), as a crash would, and collects it.
    void kill_desktop();
    pid_t pid() const { return pid_; }
    // Asks the desktop to end (SIGTERM) and waits for it; a stuck one is killed.
    void stop();
    // False: start() writes no state file: the profile starts as on a first
    // run (the welcome guide not yet seen), and a later start() keeps the
    // state file the last run wrote.
    bool seen_welcome = true;
    // Its debug lines so far.
    std::string log() const;

    // The program's shown (viewable) windows with this exact title.
    std::vector<unsigned long> shown(const std::string& title) const;
    std::optional<LiveRect> geometry(unsigned long window) const;
    // The first shown window's geometry.
    std::optional<LiveRect> shown_rect(const std::string& title) const;
    std::string xprop(unsigned long window) const;
    // The number of rectangles of the window's bounding shape; 0 when it
    // has none of its own (the whole window).
    int bounding_rects(unsigned long window) const;
    // A screen pixel.
    Rgb pixel(int x, int y) const;
    // The screen's pixels in the rectangle, row by row; empty when it cannot be read.
    std::vector<Rgb> pixels(const LiveRect& rect) const;

    // xdotool with the arguments; its output.
    std::string xdotool(const std::vector<std::string>& args) const;
    void move(int x, int y) const;
    void click(int x, int y, int button) const;
    // Asks the window to close, as a window manager's close button does.
    void ask_to_close(unsigned long window) const;
    // Destroys the window from the test's own connection, as a misbehaving
    // program would.
    void destroy_window(unsigned long window) const;
    // Kills the window manager (SIGKILL), leaving what it set on the root.
    void kill_window_manager();

private:
    platform::ChildOptions options(const std::vector<std::string>& args) const;
    OwnXvfb xvfb_;
    ScopedEnv env_;
    TempDir dir_;
    std::unique_ptr<Openbox> openbox_;
    std::vector<std::pair<std::string, std::optional<std::string>>> env_changes_;
    std::string state_json_ = R"({"prefs":{"welcomed":true}})";
    pid_t pid_ = -1;
    void* display_ = nullptr;  // the test's own connection (Display*)
};

}  // namespace desktop_test
