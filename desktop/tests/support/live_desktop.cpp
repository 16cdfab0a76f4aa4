/*
 * Runs the desktop program on a private Xvfb display, optionally under Openbox, with every home
 * and XDG folder inside a temporary directory, and gives tests a user's view of it. Input goes
 * through xdotool, while windows, shapes and pixels are read through an Xlib connection that the
 * constructor opens. start launches the desktop with its output in desktop.log and records its
 * pid, which shown() filters by and which stop() or kill_desktop() end. The options() environment
 * is shared by start and run_again, so a second instance sees the same folders.
 */
#include "support/live_desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "platform/child_starter.h"
#include "platform/helper_runner.h"
#include "support/programs.h"

namespace desktop_test {

namespace {

// display_ is held as void*, and each X call casts it back here.
Display* as_display(void* d) { return static_cast<Display*>(d); }

}  // namespace

// If Xvfb did not start, nothing else is set up and failure() reports Xvfb's reason.
LiveDesktop::LiveDesktop(bool openbox, const std::string& screen) : xvfb_(screen) {
    if (!xvfb_.running()) return;
    env_.set("DISPLAY", xvfb_.display());
    // Ignoring X errors keeps calls on windows that are already gone from ending the test program,
    // which is what Xlib's default handler does.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // May be null; failure() reports that, and every X query below returns an empty result.
    display_ = XOpenDisplay(xvfb_.display().c_str());
    // A display left without clients resets: this connection keeps it up.
    platform::HelperCommand root{"xsetroot", {"-solid", "#3060a0"}, {{"DISPLAY", xvfb_.display()}}, {}, 0};
    (void)platform::run_helper(root, std::chrono::seconds(30));
    if (openbox) openbox_ = std::make_unique<Openbox>(xvfb_.display(), dir_.path / "wm-home");
}

// The desktop is ended first, then the window manager, and the display connection last.
LiveDesktop::~LiveDesktop() {
    stop();
    openbox_.reset();
    if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

// Sends SIGTERM, waits up to 20 s for the process to exit and be reaped, and only then sends
// SIGKILL. Setting pid_ to -1 makes later calls do nothing.
void LiveDesktop::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Asked to end, the desktop stops its engine and exits; a stuck one is killed.
    bool ended =
        wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(20));
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// Returns the first piece that failed, in the order they are started; empty means ready.
std::string LiveDesktop::failure() const {
    if (!xvfb_.running()) return xvfb_.failure();
    if (display_ == nullptr) return "cannot open the test's display";
    if (openbox_ && !openbox_->running()) return openbox_->failure();
    return "";
}

// All folders point into the temporary directory, and the session bus, TMUX and terminal variables
// are unset so the desktop cannot reach the user's own session. The changes from the last start()
// are appended after these entries.
platform::ChildOptions LiveDesktop::options(const std::vector<std::string>& args) const {
    const std::filesystem::path& d = dir_.path;
    platform::ChildOptions options;
    options.program = PV_DESKTOP_PROGRAM;
    options.lookup = platform::ChildLookup::as_given;
    options.args = args;
    options.env = {{"DISPLAY", xvfb_.display()},
                   {"PYRVANE_ENGINE", std::string(PV_ENGINE_PROGRAM)},
                   {"PYRVANE_DEBUG", "1"},
                   {"APPDATA", (d / "appdata").string()},
                   {"LOCALAPPDATA", (d / "local").string()},
                   {"USERPROFILE", (d / "home").string()},
                   {"HOME", (d / "home").string()},
                   {"XDG_RUNTIME_DIR", (d / "run").string()},
                   {"XDG_CONFIG_HOME", (d / "config").string()},
                   {"XDG_DATA_HOME", (d / "data").string()},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                   {"TMUX", std::nullopt},
                   {"PYRVANE_TERMINAL", std::nullopt}};
    for (const auto& [name, value] : env_changes_) options.env.push_back({name, value});
    return options;
}

bool LiveDesktop::start(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                        const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    const fs::path& d = dir_.path;
    // The "appdata/Vesmark Pyrvane" folder is where the welcome state file below is written.
    for (const char* name : {"appdata/Vesmark Pyrvane", "local", "home", "run", "config", "data"})
        fs::create_directories(d / name);
    // The runtime folder is made owner-only.
    fs::permissions(d / "run", fs::perms::owner_all);
    // With seen_welcome set, the state file is written before launch, so the desktop reads it on
    // startup.
    if (seen_welcome) write_file(d / "appdata/Vesmark Pyrvane/pyrvane-state.json", state_json_);
    env_changes_ = env;
    platform::ChildOptions options = this->options(args);
    // Truncated on each start, so log() shows only the latest run; stdout and stderr share it.
    const int log = ::open((d / "desktop.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) return false;
    options.streams = platform::ChildStreams::files;
    options.output_fd = log;
    options.error_fd = log;
    // The parent's descriptor is closed whether the start succeeded or not.
    auto child = platform::start_child(options);
    ::close(log);
    if (!child.ok()) return false;
    pid_ = child->pid;
    return true;
}

bool LiveDesktop::start_again(const std::vector<std::string>& args) const {
    return run_again(args).has_value();
}

// Runs a second instance with the options of the last start() and waits up to 30 s. The result is
// the exit code, or 128 plus the signal (SIGKILL gives 137). On timeout the instance is killed and
// reaped, and the result is nullopt. pid_ is not touched.
std::optional<int> LiveDesktop::run_again(const std::vector<std::string>& args) const {
    auto child = platform::start_child(options(args));
    if (!child.ok()) return std::nullopt;
    const pid_t pid = child->pid;
    int status = 0;
    if (wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30)))
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// No SIGTERM and no grace period; the process is only reaped.
void LiveDesktop::kill_desktop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string LiveDesktop::log() const { return read_file(dir_.path / "desktop.log"); }

// Returns an empty string when xdotool cannot be run, so callers cannot tell that apart from no
// output.
std::string LiveDesktop::xdotool(const std::vector<std::string>& args) const {
    platform::HelperCommand command{"xdotool", args, {{"DISPLAY", xvfb_.display()}}, {}, 0};
    auto out = platform::run_helper(command, std::chrono::seconds(20));
    return out.ok() ? out->stdout : "";
}

void LiveDesktop::move(int x, int y) const { xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

void LiveDesktop::click(int x, int y, int button) const {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

void LiveDesktop::destroy_window(unsigned long window) const {
    Display* d = as_display(display_);
    if (d == nullptr) return;
    XDestroyWindow(d, window);
    XSync(d, False);
}

void LiveDesktop::kill_window_manager() {
    if (openbox_) openbox_->kill();
}

void LiveDesktop::ask_to_close(unsigned long window) const {
    Display* d = as_display(display_);
    if (d == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

// Only visible windows of the desktop's own pid are listed, and the title is anchored at both
// ends. Each output line is one window id.
std::vector<unsigned long> LiveDesktop::shown(const std::string& title) const {
    std::vector<unsigned long> out;
    std::istringstream lines(xdotool(
        {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid_), "--name", "^" + title + "$"}));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(std::stoul(line));
    return out;
}

std::optional<LiveRect> LiveDesktop::geometry(unsigned long window) const {
    Display* d = as_display(display_);
    XWindowAttributes attrs{};
    if (d == nullptr || XGetWindowAttributes(d, window, &attrs) == 0) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // Window attributes give a position relative to the parent, so the origin is translated to
    // root coordinates.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return LiveRect{x, y, attrs.width, attrs.height};
}

std::optional<LiveRect> LiveDesktop::shown_rect(const std::string& title) const {
    auto windows = shown(title);
    if (windows.empty()) return std::nullopt;
    // With several matching windows, only the first listed is measured.
    return geometry(windows.front());
}

std::string LiveDesktop::xprop(unsigned long window) const {
    platform::HelperCommand command{
        "xprop", {"-id", std::to_string(window)}, {{"DISPLAY", xvfb_.display()}}, {}, 0};
    auto out = platform::run_helper(command, std::chrono::seconds(20));
    return out.ok() ? out->stdout : "";
}

// Returns 0 when the window is not shaped or the query fails; otherwise it returns the number of
// rectangles in the bounding shape.
int LiveDesktop::bounding_rects(unsigned long window) const {
    Display* d = as_display(display_);
    if (d == nullptr) return 0;
    Bool shaped = False, clip_shaped = False;
    int bx, by, cx, cy;
    unsigned int bw, bh, cw, ch;
    if (XShapeQueryExtents(d, window, &shaped, &bx, &by, &bw, &bh, &clip_shaped, &cx, &cy, &cw, &ch) == 0 ||
        !shaped)
        return 0;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, window, ShapeBounding, &count, &ordering);
    if (rects != nullptr) XFree(rects);
    return count;
}

Rgb LiveDesktop::pixel(int x, int y) const {
    Display* d = as_display(display_);
    if (d == nullptr) return {};
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    // The channels are taken from bits 16–23, 8–15 and 0–7, so a pixel of 0x3060a0 gives (0x30,
    // 0x60, 0xa0).
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return Rgb{static_cast<std::uint8_t>((p >> 16) & 0xff), static_cast<std::uint8_t>((p >> 8) & 0xff),
               static_cast<std::uint8_t>(p & 0xff)};
}

// Pixels come out row by row, so the pixel at (x, y) within `rect` is at index y * width + x. Any
// failure gives an empty vector.
std::vector<Rgb> LiveDesktop::pixels(const LiveRect& rect) const {
    Display* d = as_display(display_);
    if (d == nullptr || rect.width <= 0 || rect.height <= 0) return {};
    XImage* image = XGetImage(d, DefaultRootWindow(d), rect.x, rect.y, static_cast<unsigned>(rect.width),
                              static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<Rgb> out;
    out.reserve(static_cast<std::size_t>(rect.width) * rect.height);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.push_back(Rgb{static_cast<std::uint8_t>((p >> 16) & 0xff),
                              static_cast<std::uint8_t>((p >> 8) & 0xff),
                              static_cast<std::uint8_t>(p & 0xff)});
        }
    XDestroyImage(image);
    return out;
}

}  // namespace desktop_test
