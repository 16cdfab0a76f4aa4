// The edge pill and its windows on a real X display (the tests' own or a
// private Xvfb), driven with xdotool: its place, hover, drag and drop into
// the state file, the menu on a right click, and the first start's welcome
// window whose close request finishes the welcome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/child_starter.h"
#include "platform/helper_runner.h"
#include "support/programs.h"
#include "support/x11_probe.h"
#include "ui/support.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using desktop_test::find_x11_window;
using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::wait_until;
using desktop_test::write_script;

std::string xdotool(std::vector<std::string> args) {
    platform::HelperCommand command{"xdotool", std::move(args), {}, {}, 0};
    auto out = platform::run_helper(command, std::chrono::seconds(10));
    return out.ok() ? out->stdout : "";
}

void move_to(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

// Asks the window of process `pid` with this exact title to close, as a
// window manager's close button does. Other desktops that tests run at the
// same time on this display may show a window of the same title.
bool request_close(const std::string& title, pid_t pid) {
    std::string ids = xdotool({"search", "--all", "--pid", std::to_string(pid), "--name", "^" + title + "$"});
    if (ids.empty()) return false;
    Window id = std::stoul(ids.substr(0, ids.find('\n')));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, id, False, NoEventMask, &event);
    XCloseDisplay(display);
    return true;
}

std::string state_file(const std::filesystem::path& config) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(config, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == "pyrvane-state.json") return read_file(it->path());
    }
    return "";
}

TEST(PillWindowX11, PlaceHoverDragMenuAndWelcome) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    if (xdotool({"version"}).empty()) GTEST_SKIP() << "xdotool is not installed";
    // A display server left without clients resets and refuses connections
    // meanwhile: one held for the whole test keeps it up.
    Display* held = nullptr;
    ASSERT_TRUE(
        wait_until([&] { return (held = XOpenDisplay(nullptr)) != nullptr; }, std::chrono::seconds(10)));
    std::unique_ptr<Display, int (*)(Display*)> keep(held, XCloseDisplay);
    std::optional<desktop_test::X11Screen> screen;
    ASSERT_TRUE(wait_until([&] { return (screen = desktop_test::x11_screen()).has_value(); },
                           std::chrono::seconds(10)));
    TempDir dir;
    std::string d = dir.path.string();
    auto engine = write_script(dir.path / "engine",
                               "echo '{\"type\":\"hello\",\"protocol\":3}'\n"
                               "while IFS= read -r line; do\n"
                               "  [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0\n"
                               "done\n");
    platform::ChildOptions options;
    options.program = PV_DESKTOP_PROGRAM;
    options.lookup = platform::ChildLookup::as_given;
    options.env = {{"PYRVANE_ENGINE", engine.string()},
                   {"XDG_CONFIG_HOME", d + "/config"},
                   {"XDG_DATA_HOME", d + "/data"},
                   {"APPDATA", std::nullopt},
                   {"LOCALAPPDATA", std::nullopt}};
    options.env.push_back({"XDG_RUNTIME_DIR", d});  // a single-instance socket of its own
    auto child = platform::start_child(options);
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    const pid_t pid = child->pid;
    // A failed step returns early: the desktop must not outlive the test.
    std::unique_ptr<const pid_t, void (*)(const pid_t*)> stop(&pid, [](const pid_t* p) {
        ::kill(*p, SIGKILL);
        ::waitpid(*p, nullptr, 0);
    });
    auto pill = [&] { return find_x11_window("Vesmark Pyrvane", pid); };

    // The pill: 50 x 50, 60 in from the right, its top at 0.72 of the height up.
    const int width = screen->width;
    const int height = screen->height;
    const int top = static_cast<int>(std::lround(height - 0.72 * height));
    ASSERT_TRUE(wait_until([&] {
        auto w = pill();
        return w && w->mapped && w->x == width - 60 && w->y == top && w->height == 50;
    })) << "pill at "
        << (pill() ? pill()->x : -1) << "," << (pill() ? pill()->y : -1);

    // A first start opens the welcome window; its close request writes welcomed.
    ASSERT_TRUE(wait_until([&] {
        auto w = find_x11_window("Welcome to Vesmark Pyrvane", pid);
        return w && w->mapped;
    }));
    ASSERT_TRUE(request_close("Welcome to Vesmark Pyrvane", pid));
    ASSERT_TRUE(wait_until([&] {
        return state_file(dir.path / "config").find("\"welcomed\":true") != std::string::npos;
    })) << state_file(dir.path / "config");

    // The pointer on the pill expands it; 0.7 s after it left it is 50 again.
    move_to(width - 35, top + 25);
    ASSERT_TRUE(wait_until([&] { return pill() && pill()->height == 213; }));
    move_to(width / 2, height / 2);
    ASSERT_TRUE(wait_until([&] { return pill() && pill()->height == 50; }));

    // Drag the pill to the left half and drop it: the new edge and top are saved.
    move_to(width - 35, top + 25);
    ASSERT_TRUE(wait_until([&] { return pill() && pill()->height == 213; }));
    xdotool({"mousedown", "1"});
    int x = width - 35;
    for (int step = 0; step < 40 && pill() && pill()->x > width / 4; ++step) {
        const int was = pill()->x;
        x -= width / 40;
        move_to(x, top + 25);
        wait_until([&] { return pill() && pill()->x != was; }, std::chrono::seconds(2));
    }
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(wait_until([&] {
        return state_file(dir.path / "config").find("\"edge\":\"left\"") != std::string::npos;
    })) << state_file(dir.path / "config");
    EXPECT_NE(state_file(dir.path / "config").find("\"pill_top\":"), std::string::npos);
    ASSERT_TRUE(wait_until([&] { return pill() && pill()->x == 10; }));

    // A right click on the pill opens its menu.
    move_to(35, pill()->y + 25);
    ASSERT_TRUE(wait_until([&] { return pill() && pill()->height == 213; }));
    xdotool({"click", "3"});
    EXPECT_TRUE(wait_until([&] {
        auto w = find_x11_window("Vesmark Pyrvane menu", pid);
        return w && w->mapped;
    }));

    stop.release();  // from here the desktop is asked to end and reaped
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
