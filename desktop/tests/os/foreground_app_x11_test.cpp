// The application in front, on displays of the tests' own: first with the
// test playing the window manager (it sets the root's _NET_ACTIVE_WINDOW),
// then under a real one (openbox). The windows in front belong to a small
// program copied under the names of real ones.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/engine/piped_child.h"
#include "os/foreground_app.h"
#include "support/own_xvfb.h"
#include "support/programs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/window_manager.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::TempDir;
using desktop_test::write_file;

// A copy of the window program under another name, running with its window.
struct OtherProgram {
    // The pid stays -1 and the window stays 0 until start_other gets that far, and failure stays
    // empty only if every step succeeded. input is the write end of the program's standard input.
    pid_t pid = -1;
    platform::OwnedFd input;
    xcb_window_t window = 0;
    std::string failure;

    // The pid > 0 check means a program that never started is not waited for. One that does not
    // leave within 10 s after its input closes is killed and collected.
    ~OtherProgram() {
        input = {};  // its standard input ends: it leaves
        if (pid > 0 && !os::wait_for_exit(pid, std::chrono::seconds(10))) os::kill_and_collect(pid);
    }
};

// Copies the window program under the given name, so its program file carries the name that the
// foreground lookup reads. The copy is then run with the title as its argument and DISPLAY set.
// Its first output line is read as the window id. On any failure, out.failure says why and
// out.window stays 0.
void start_other(OtherProgram& out, const fs::path& bin, const std::string& name, const std::string& title,
                 const std::string& display) {
    fs::create_directories(bin);
    const fs::path copy = bin / name;
    // Every row copies into the same bin folder, so a program name used twice must overwrite the
    // earlier copy rather than fail.
    fs::copy_file(PV_X11_WINDOW, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    os::PipedCommand command{copy.string(), {title}, {{"DISPLAY", display}}, -1};
    auto started = os::start_piped(command);
    if (!started.ok()) {
        out.failure = started.error().full_text();
        return;
    }
    out.pid = started->pid;
    out.input = std::move(started->input);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polling 100 ms at a time lets the 30 s deadline be checked even while the program prints
    // nothing. Reading stops at the first newline.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{started->output.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = ::read(started->output.get(), buf, sizeof buf);
        // End of output or a read error means no more can come, so waiting would only burn the
        // rest of the deadline.
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    if (line.find('\n') == std::string::npos) {
        out.failure = "the window program reported no window";
        return;
    }
    // stoul reads the leading decimal digits and stops at the newline. For example, "4194305\n"
    // gives 4194305.
    out.window = static_cast<xcb_window_t>(std::stoul(line));
}

// The buffer starts zeroed and gethostname gets one byte less than its size, so the result is
// NUL-terminated even when the name is truncated.
std::string hostname() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// window is nullopt where the program was given an empty title, as in the row without an entry.
struct Want {
    std::string id;
    std::string name;
    std::optional<std::string> window;
    bool is_terminal = false;
};

// An ASSERT here returns from this helper only, so the calling test goes on with its next row or
// step. The app must come with no document, url, selected text or icon.
void expect_app(const std::optional<model::AppContext>& got, const Want& want, pid_t pid) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->id, want.id);
    EXPECT_EQ(got->name, want.name);
    EXPECT_EQ(got->window, want.window);
    EXPECT_EQ(got->is_terminal, want.is_terminal);
    EXPECT_EQ(got->pid, static_cast<std::int64_t>(pid));
    EXPECT_FALSE(got->document || got->url || got->selected_text || got->icon);
}

// The entries the tests name programs by.
fs::path write_entries(const fs::path& dir) {
    fs::create_directories(dir);
    // XTerm is found through its Exec program name. The gedit entry's file name differs from the
    // program, so it can only be matched through StartupWMClass=Gedit against the window's class.
    write_file(dir / "xterm.desktop", "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\n");
    write_file(dir / "org.gnome.gedit.desktop",
               "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=gedit %U\nStartupWMClass=Gedit\n");
    return dir;
}

// Nothing manages windows on this display. The test writes the root's _NET_ACTIVE_WINDOW itself,
// so foreground_app sees exactly the window each row names.
TEST(ForegroundApp, TestPlaysTheWindowManager) {
    desktop_test::OwnXvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
    TempDir tmp;
    os::ForegroundSources sources;
    sources.display = xvfb.display();
    sources.entry_folders = {write_entries(tmp.path / "applications")};
    auto conn = platform::XcbConnection::open(xvfb.display());
    ASSERT_TRUE(conn.ok());
    platform::XcbConnection& x = **conn;

    struct Row {
        const char* name;
        std::string program;
        std::string title;
        Want want;
    };
    const std::vector<Row> rows = {
        {"front-1 a terminal, named by its entry",
         "xterm",
         "user@host: ~",
         {"xterm", "XTerm", "user@host: ~", true}},
        {"front-2 an editor, named by its window class",
         "gedit",
         "notes.txt — Text Editor",
         {"gedit", "Text Editor", "notes.txt — Text Editor", false}},
        {"front-3 no entry: the file name, id in lower case",
         "Wezterm-GUI",
         "",
         {"wezterm-gui", "Wezterm-GUI", std::nullopt, true}},
    };
    // Each row's program is a local of the loop body, so it leaves at the end of its row before
    // the next one starts.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OtherProgram other;
        start_other(other, tmp.path / "bin", row.program, row.title, xvfb.display());
        ASSERT_TRUE(other.failure.empty()) << other.failure;
        desktop_test::set_active_window(x, other.window);
        expect_app(os::foreground_app(sources), row.want, other.pid);
    }
}

// sources.proc points at a fake process table and no entry folders are given. Each row therefore
// shows whether a window is rejected, or else is named by its program file's name alone.
TEST(ForegroundApp, NoneForTheseWindows) {
    desktop_test::OwnXvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
    TempDir tmp;
    auto conn = platform::XcbConnection::open(xvfb.display());
    ASSERT_TRUE(conn.ok());
    platform::XcbConnection& x = **conn;

    // A process table of the test's own: 4242 runs a program that was
    // replaced on disk, 4343 has no readable program file, and our own
    // program can be read (so only its being ours keeps it out).
    const std::uint32_t own = static_cast<std::uint32_t>(::getpid());
    // 4343 gets a folder but no exe link, which makes it the program file that cannot be read.
    const fs::path proc = tmp.path / "proc";
    fs::create_directories(proc / "4242");
    fs::create_directories(proc / "4343");
    fs::create_directories(proc / std::to_string(own));
    fs::create_symlink("/opt/Tools/Gedit (deleted)", proc / "4242" / "exe");
    // Our own pid gets a readable exe link, so only sources.own_pid can reject none-1.
    fs::create_symlink("/opt/Tools/Gedit", proc / std::to_string(own) / "exe");
    // The window is made and then destroyed, so its id names no window by the time it is set as
    // active.
    const xcb_window_t gone = desktop_test::make_window(x, {.pid = 4242});
    xcb_destroy_window(x.get(), gone);

    struct Row {
        const char* name;
        std::optional<desktop_test::TestWindow> window;  // none: the active window is `gone`
        std::optional<std::string> want_id;
    };
    const std::vector<Row> rows = {
        {"none-1 the program's own window", desktop_test::TestWindow{.pid = own}, std::nullopt},
        {"none-2 a window that is gone", std::nullopt, std::nullopt},
        {"none-3 a window without a pid", desktop_test::TestWindow{.title = "no pid"}, std::nullopt},
        {"none-4 pid 0", desktop_test::TestWindow{.pid = 0}, std::nullopt},
        {"none-5 a program file that cannot be read", desktop_test::TestWindow{.pid = 4343}, std::nullopt},
        {"none-6 a window of another machine",
         desktop_test::TestWindow{.pid = 4242, .machine = "elsewhere.example"}, std::nullopt},
        {"some-1 a replaced program file still names it", desktop_test::TestWindow{.pid = 4242}, "gedit"},
        {"some-2 this machine's window", desktop_test::TestWindow{.pid = 4242, .machine = hostname()},
         "gedit"},
    };
    os::ForegroundSources sources;
    sources.display = xvfb.display();
    sources.proc = proc;
    sources.own_pid = own;

    // No active window at all.
    EXPECT_FALSE(os::foreground_app(sources).has_value());
    // An active window property holding 0 must count as no window, just like a missing property.
    desktop_test::set_active_window(x, 0);
    EXPECT_FALSE(os::foreground_app(sources).has_value());

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows without a TestWindow reuse the destroyed window.
        xcb_window_t w = row.window ? desktop_test::make_window(x, *row.window) : gone;
        desktop_test::set_active_window(x, w);
        auto got = os::foreground_app(sources);
        // Only the some- rows may name a program. Process 4242's link ends in " (deleted)" yet
        // still gives "gedit". The window is accepted when WM_CLIENT_MACHINE is absent or matches
        // this host, and rejected for "elsewhere.example".
        EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, row.want_id);
        if (got) {
            EXPECT_EQ(got->name, "Gedit");  // no entry folders: the file name
            EXPECT_FALSE(got->is_terminal);
        }
    }

    // Without a display there is nothing in front.
    sources.display = ":";
    // ":" has no display number, so no connection can be made.
    EXPECT_FALSE(os::foreground_app(sources).has_value());
}

// Here openbox owns the active window. The test can only ask for activation and wait until the
// manager reports it.
TEST(ForegroundApp, UnderOpenbox) {
    desktop_test::OwnXvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
    TempDir tmp;
    desktop_test::Openbox openbox(xvfb.display(), tmp.path / "home");
    ASSERT_TRUE(openbox.failure().empty()) << openbox.failure();
    auto conn = platform::XcbConnection::open(xvfb.display());
    ASSERT_TRUE(conn.ok());
    platform::XcbConnection& x = **conn;
    os::ForegroundSources sources;
    sources.display = xvfb.display();
    sources.entry_folders = {write_entries(tmp.path / "applications")};

    // Brings the window to the front through the manager and waits until
    // it says so.
    auto activate = [&](xcb_window_t w) {
        // Each check resends the activation request until the root's active window matches. If
        // wait_until gives up, activate returns false and the ASSERT that uses it fails.
        return desktop_test::wait_until([&] {
            if (desktop_test::active_window(x) == w) return true;
            desktop_test::request_activation(x, w);
            return false;
        });
    };

    // gedit comes to the front first, then xterm replaces it. The result must follow the change
    // rather than keep the first program.
    OtherProgram gedit;
    start_other(gedit, tmp.path / "bin", "gedit", "draft.md - gedit", xvfb.display());
    ASSERT_TRUE(gedit.failure.empty()) << gedit.failure;
    ASSERT_TRUE(activate(gedit.window));
    expect_app(os::foreground_app(sources), {"gedit", "Text Editor", "draft.md - gedit", false}, gedit.pid);

    OtherProgram xterm;
    start_other(xterm, tmp.path / "bin", "xterm", "bash", xvfb.display());
    ASSERT_TRUE(xterm.failure.empty()) << xterm.failure;
    ASSERT_TRUE(activate(xterm.window));
    expect_app(os::foreground_app(sources), {"xterm", "XTerm", "bash", true}, xterm.pid);

    // Our own window in front: nothing.
    const xcb_window_t own = desktop_test::make_window(
        x, {.pid = static_cast<std::uint32_t>(::getpid()), .title = "own", .machine = hostname()});
    // The window carries our pid and this host's name, so only the own-process rule can keep it
    // out.
    ASSERT_TRUE(activate(own));
    EXPECT_FALSE(os::foreground_app(sources).has_value());
}

}  // namespace

namespace {

// This process's own sources: the display named in DISPLAY, the real process
// table; and nothing in a Wayland session, where X sees only some programs.
TEST(ForegroundApp, ThisSessionsDisplay) {
    // foreground_app() and foreground_app_available() take no sources, so the rows steer them
    // through DISPLAY, XDG_SESSION_TYPE and WAYLAND_DISPLAY only.
    desktop_test::OwnXvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
    TempDir tmp;
    auto conn = platform::XcbConnection::open(xvfb.display());
    ASSERT_TRUE(conn.ok());
    OtherProgram kitty;
    start_other(kitty, tmp.path / "bin", "kitty", "~", xvfb.display());
    ASSERT_TRUE(kitty.failure.empty()) << kitty.failure;
    // kitty is made active once and stays in front for every row. So whenever a row expects a
    // result, the result must be kitty.
    desktop_test::set_active_window(**conn, kitty.window);

    struct Row {
        const char* name;
        std::optional<std::string> display;
        std::optional<std::string> session_type;
        std::optional<std::string> wayland_display;
        bool want;
    };
    const std::vector<Row> rows = {
        {"session-1 an X session", xvfb.display(), "x11", std::nullopt, true},
        {"session-2 no session type", xvfb.display(), std::nullopt, std::nullopt, true},
        {"session-3 a Wayland session", xvfb.display(), "wayland", std::nullopt, false},
        {"session-4 a Wayland display", xvfb.display(), std::nullopt, "wayland-0", false},
        {"session-5 an empty Wayland display", xvfb.display(), "x11", "", true},
        {"session-6 no display", std::nullopt, "x11", std::nullopt, false},
        {"session-7 an empty display", "", "x11", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A nullopt in a row leaves that variable absent, and the ScopedEnv puts the variables
        // back when the row ends. Rows 3 to 7 show the rules: a Wayland session type or a
        // non-empty WAYLAND_DISPLAY turns the lookup off; an empty WAYLAND_DISPLAY does not; an
        // unset or empty DISPLAY does.
        desktop_test::ScopedEnv env;
        env.set("DISPLAY", row.display);
        env.set("XDG_SESSION_TYPE", row.session_type);
        env.set("WAYLAND_DISPLAY", row.wayland_display);
        // The availability check and the lookup itself must agree on every row.
        EXPECT_EQ(os::foreground_app_available(), row.want);
        auto got = os::foreground_app();
        EXPECT_EQ(got.has_value(), row.want);
        if (got) {
            EXPECT_EQ(got->id, "kitty");
            EXPECT_TRUE(got->is_terminal);
        }
    }
}

}  // namespace
