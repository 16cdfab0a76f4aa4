// Opening links and files, revealing files, the notification check and the
// pickers, against stand-ins: fake xdg-open, zenity and kdialog scripts first
// on PATH that record their arguments, and on a private session bus a fake
// file manager and a fake notification service. Each test runs again in a
// child process that has that PATH (and bus).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/pickers.h"
#include "os/shell.h"
#include "platform/helper_child.h"
#include "support/fake_bus_service.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

namespace {

namespace fs = std::filesystem;
namespace bus = platform::bus;
using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_file;

// [SECTION] Stand-ins

// A fake program in `dir`/bin that appends its arguments, each followed by
// '|', and a line feed to `dir`/NAME.log; then, when the files are there,
// waits for NAME.release (if NAME.hold exists; or until `dir` is gone), prints NAME.err and NAME.out
// and exits with the code in NAME.exit.
void write_fake(const fs::path& dir, const std::string& name) {
    // d is an opening quote plus the path prefix. Each use appends a suffix and the closing quote,
    // so a folder with blanks stays one shell word. The hold loop also ends once the folder is
    // gone, so a fake left waiting does not outlive its test.
    const std::string d = "'" + dir.string() + "/" + name;
    fs::create_directories(dir / "bin");
    desktop_test::write_script(
        dir / "bin" / name,
        "printf '%s|' \"$@\" >> " + d + ".log'\n" + "printf '\\n' >> " + d + ".log'\n" + "if [ -e " + d +
            ".hold' ]; then while [ ! -e " + d + ".release' ] && [ -d '" + dir.string() +
            "' ]; do /bin/sleep 0.05; done; fi\n" + "if [ -e " + d +
            ".err' ]; then while IFS= read -r l; do printf '%s\\n' \"$l\" >&2; done < " + d + ".err'; fi\n" +
            "if [ -e " + d + ".out' ]; then while IFS= read -r l; do printf '%s\\n' \"$l\"; done < " + d +
            ".out'; fi\n" + "code=0; if [ -e " + d + ".exit' ]; then read code < " + d + ".exit'; fi\n" +
            "exit $code\n");
}

// child_with_fakes puts PV_TEST_DIR into the child's environment, so this is meant to be called
// only in the rerun child.
fs::path test_dir() { return std::getenv("PV_TEST_DIR"); }

// What the fake recorded since the last take; the record is cleared.
std::string take_log(const std::string& name) {
    fs::path log = test_dir() / (name + ".log");
    std::string text = read_file(log);
    // Tests compare the result with "" to mean the fake has not run since the last take.
    fs::remove(log);
    return text;
}

// Sets what the fake does next: its exit code, output and error lines.
void script_fake(const std::string& name, int exit_code, const std::string& out = "",
                 const std::string& err = "") {
    // All three files are rewritten each time, so output or an error set for one run does not
    // carry over to the next.
    const fs::path d = test_dir();
    write_file(d / (name + ".exit"), std::to_string(exit_code) + "\n");
    write_file(d / (name + ".out"), out);
    write_file(d / (name + ".err"), err);
}

// PATH holds only the fake bin folder, so unfaked programs are not found: PickersWithKdialogOrNone
// finds no zenity. HOME is the temporary folder, which kdialog's log shows as its start folder.
// The working directory is that folder too, so a relative name such as "-rf" resolves inside it.
desktop_test::TestChild child_with_fakes(const TempDir& dir, const std::vector<std::string>& fakes) {
    for (const std::string& f : fakes) write_fake(dir.path, f);
    return {.env = {{"PATH", (dir.path / "bin").string()},
                    {"PV_TEST_DIR", dir.path.string()},
                    {"HOME", dir.path.string()}},
            .cwd = dir.path};
}

void make_file(const fs::path& path, fs::perms perms) {
    write_file(path, "x");
    fs::permissions(path, perms);
}

constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

// [SECTION] Opening

TEST(ShellServices, OpenOnlyWhatIsSafe) {
    // The parent prepares the files and reruns this same test in a child with the fakes, and the
    // child takes the other branch. The javascript: and file: files exist so that their refusal
    // cannot be put down to a missing file.
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        fs::create_directories(dir.path / "folder");
        make_file(dir.path / "notes.txt", kPlain);
        make_file(dir.path / "tool", fs::perms::owner_all);
        make_file(dir.path / "app.desktop", kPlain);
        make_file(dir.path / "-rf", kPlain);
        make_file(dir.path / "javascript:alert(1)", kPlain);
        make_file(dir.path / "file:tool", kPlain);
        desktop_test::rerun_current_test(child_with_fakes(dir, {"xdg-open"}));
        return;
    }
    const std::string d = test_dir().string();
    struct Row {
        const char* name;
        std::string target;
        std::optional<std::string> opened;  // what xdg-open got; none: refused
    };
    // Rows with no expected value must leave the xdg-open log empty. An executable or a launcher
    // is not opened: its folder is passed instead.
    const Row rows[] = {
        {"open-1 https with blanks and a query", "https://example.com/a b?c=d&e",
         "https://example.com/a b?c=d&e"},
        {"open-2 mailto", "mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi"},
        {"open-3 the program's own scheme", "vesmark://", "vesmark://"},
        {"open-4 a canvas link", "vesmark://canvas/c-1", "vesmark://canvas/c-1"},
        {"open-5 a folder", d + "/folder", d + "/folder"},
        {"open-6 a plain file", d + "/notes.txt", d + "/notes.txt"},
        {"open-7 an executable is revealed", d + "/tool", d},
        {"open-8 a launcher is revealed", d + "/app.desktop", d},
        {"open-9 a name starting with '-' goes as an absolute path", "-rf", d + "/-rf"},
        {"bad-1 javascript, even with such a file here", "javascript:alert(1)", std::nullopt},
        {"bad-2 file: of a program", "file:///bin/sh", std::nullopt},
        {"bad-3 file: without slashes, with such a file here", "file:tool", std::nullopt},
        {"bad-4 another scheme", "ftp://example.com/x", std::nullopt},
        {"bad-5 another vesmark link", "vesmark://settings", std::nullopt},
        {"bad-6 an option", "--help", std::nullopt},
        {"bad-7 a missing file", d + "/missing.txt", std::nullopt},
        {"bad-8 empty", "", std::nullopt},
        {"bad-9 a line feed", "https://example.com/\n--x", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pv::Status opened = os::shell_open(row.target);
        if (row.opened) {
            ASSERT_TRUE(opened.ok()) << opened.error().full_text();
            // The fake logs each argument followed by '|', so a single argument appears as the
            // target, '|', and a line feed.
            EXPECT_EQ(take_log("xdg-open"), *row.opened + "|\n");
        } else {
            ASSERT_FALSE(opened.ok());
            // The message names the target as it was given, not a resolved path.
            EXPECT_EQ(opened.error().full_text(), "Linux couldn't open " + row.target);
            EXPECT_EQ(take_log("xdg-open"), "");  // never started
        }
    }
    ASSERT_TRUE(os::shell_open_path(test_dir() / "notes.txt").ok());
    EXPECT_EQ(take_log("xdg-open"), d + "/notes.txt|\n");

    // xdg-open's refusal.
    script_fake("xdg-open", 4);
    pv::Status refused = os::shell_open("https://example.com");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full_text(), "Linux couldn't open https://example.com");
    script_fake("xdg-open", 0);

    // Still running after 2 s: it took the link.
    write_file(test_dir() / "xdg-open.hold", "");
    EXPECT_TRUE(os::shell_open("https://example.com/slow").ok());
    write_file(test_dir() / "xdg-open.release", "");
    fs::remove(test_dir() / "xdg-open.hold");
    EXPECT_TRUE(desktop_test::wait_until([] { return read_file(test_dir() / "xdg-open.log").size() > 0; }));
    take_log("xdg-open");

    // No xdg-open at all.
    fs::rename(test_dir() / "bin/xdg-open", test_dir() / "xdg-open.gone");
    pv::Status missing = os::shell_open_path(test_dir() / "notes.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().full_text(), "Linux couldn't open " + d + "/notes.txt");
}

// [SECTION] Revealing and notifications on the session bus

TEST(ShellServices, RevealInFileManager) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        auto child = child_with_fakes(dir, {"xdg-open"});
        // The blank and the '%' check the URI escaping: a blank becomes %20 and '%' becomes %25.
        make_file(dir.path / "a b%.txt", kPlain);
        child.bus_config = desktop_test::write_bus_config(dir.path / "bus");
        desktop_test::rerun_current_test(child);
        return;
    }
    const fs::path file = test_dir() / "a b%.txt";
    const std::string uri = "file://" + test_dir().string() + "/a%20b%25.txt";
    EXPECT_EQ(os::file_uri(file), uri);

    // No file manager on the bus: its folder is opened.
    ASSERT_TRUE(os::reveal_in_explorer(file).ok());
    EXPECT_EQ(take_log("xdg-open"), test_dir().string() + "|\n");

    // A file manager that fails: the same.
    {
        // This service answers ShowItems with an error. The fallback must still run, and the one
        // recorded call shows the bus was tried first. Leaving the scope removes the service
        // before the next case.
        desktop_test::FakeBusService broken(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            {{"ShowItems", [](const bus::Incoming&) -> pv::Result<std::vector<bus::Value>> {
                  return pv::Error("no window");
              }}});
        ASSERT_EQ(broken.status(), "");
        ASSERT_TRUE(os::reveal_in_explorer(file).ok());
        EXPECT_EQ(take_log("xdg-open"), test_dir().string() + "|\n");
        EXPECT_EQ(broken.calls().size(), 1u);
    }

    // A file manager that answers shows the file; xdg-open is not run.
    desktop_test::FakeBusService manager(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        {{"ShowItems", [](const bus::Incoming&) -> pv::Result<std::vector<bus::Value>> {
              return std::vector<bus::Value>{};
          }}});
    ASSERT_EQ(manager.status(), "");
    ASSERT_TRUE(os::reveal_in_explorer(file).ok());
    EXPECT_EQ(take_log("xdg-open"), "");
    ASSERT_EQ(manager.calls().size(), 1u);
    // ShowItems receives the list of file URIs and an empty startup string.
    EXPECT_EQ(manager.calls()[0].args,
              (std::vector<bus::Value>{bus::Value::strings({uri}), bus::Value::string("")}));
}

TEST(ShellServices, RevealFallbackFails) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        auto child = child_with_fakes(dir, {"xdg-open"});
        // Removing both variables leaves no bus, so revealing falls back straight to xdg-open.
        // With exit 2, the message names the folder that was opened.
        child.env.push_back({"DBUS_SESSION_BUS_ADDRESS", std::nullopt});
        child.env.push_back({"XDG_RUNTIME_DIR", std::nullopt});
        desktop_test::rerun_current_test(child);
        return;
    }
    script_fake("xdg-open", 2);
    pv::Status shown = os::reveal_in_explorer(test_dir() / "x.txt");
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().full_text(), "Linux couldn't open " + test_dir().string());
}

// A true result needs both that a program owns the notification name and that it answers
// GetServerInformation. Its four strings fill the name, vendor, version and spec version of the
// reply.
TEST(ShellServices, NotificationServiceOwned) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        desktop_test::rerun_current_test({.bus_config = desktop_test::write_bus_config(dir.path)});
        return;
    }
    EXPECT_FALSE(os::notifications_allowed());
    {
        desktop_test::FakeBusService notifier(
            "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications",
            {{"GetServerInformation", [](const bus::Incoming&) -> pv::Result<std::vector<bus::Value>> {
                  return std::vector<bus::Value>{bus::Value::string("fake"), bus::Value::string("test"),
                                                 bus::Value::string("1"), bus::Value::string("1.2")};
              }}});
        ASSERT_EQ(notifier.status(), "");
        EXPECT_TRUE(os::notifications_allowed());
    }
    {
        // The name is held by a program that does not give the server's information.
        desktop_test::FakeBusService mute("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", {});
        ASSERT_EQ(mute.status(), "");
        EXPECT_FALSE(os::notifications_allowed());
    }
    // Gone with its connection.
    EXPECT_TRUE(desktop_test::wait_until([] { return !os::notifications_allowed(); }));
}

// A service file whose program never comes up: nothing would show a
// notification, so there is none.
TEST(ShellServices, NotificationServiceActivatableButNotStarting) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        // The name is activatable, but its program never comes up, so the check must end with
        // false.
        desktop_test::add_activatable(dir.path, "org.freedesktop.Notifications");
        desktop_test::rerun_current_test({.bus_config = desktop_test::write_bus_config(dir.path)});
        return;
    }
    EXPECT_FALSE(os::notifications_allowed());
}

TEST(ShellServices, NotificationsWithoutABus) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        // A socket that takes the connection and never answers.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir.path / "silent").c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fd, 4), 0);
        // The parent closes its socket only after this rerun has finished.
        desktop_test::rerun_current_test(
            {.env = {{"PV_TEST_DIR", dir.path.string()}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}});
        ::close(fd);
        return;
    }
    struct Row {
        const char* name;
        std::optional<std::string> address;
        std::optional<std::string> runtime;
    };
    const std::string d = test_dir().string();
    const Row rows[] = {
        {"notify-1 no address, no runtime folder", std::nullopt, std::nullopt},
        {"notify-2 a runtime folder without a bus", std::nullopt, d},
        {"notify-3 an address nobody listens at", "unix:path=" + d + "/none", std::nullopt},
        {"notify-4 a bus that never answers", "unix:path=" + d + "/silent", std::nullopt},
        {"notify-5 an address that would start a program", "autolaunch:", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This child runs no other thread: the variables can change here.
        if (row.address)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", row.address->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (row.runtime)
            ::setenv("XDG_RUNTIME_DIR", row.runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_FALSE(os::notifications_allowed());
    }
}

// [SECTION] Pickers

TEST(ShellServices, PickersWithZenity) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        desktop_test::rerun_current_test(child_with_fakes(dir, {"zenity", "kdialog"}));
        return;
    }
    // The separator is a line feed, so chosen paths containing blanks still split into one name
    // per line.
    const std::string folder_args = "--file-selection|--title=Choose a project folder|--directory|\n";
    const std::string images_args =
        "--file-selection|--title=Choose images to add|--multiple|--separator=\n|"
        "--file-filter=Images | *.png *.jpg *.jpeg *.gif *.webp *.PNG *.JPG *.JPEG *.GIF *.WEBP|\n";
    struct FolderRow {
        const char* name;
        int exit_code;
        std::string out, err;
        std::string want;  // the folder, or the error text
        bool ok;
    };
    // A blank first line of standard error is skipped and the next line becomes the message. With
    // no error text, the exit code is reported instead. Trailing line feeds are dropped from the
    // chosen path.
    const FolderRow folders[] = {
        {"folder-1 chosen", 0, "/home/u/my project\n", "", "/home/u/my project", true},
        {"folder-2 closed", 1, "", "", "no folder selected", false},
        {"folder-3 nothing printed", 0, "", "", "no folder selected", false},
        {"folder-4 the chooser fails", 255, "", "\nGtk-WARNING: cannot open display: :9\n",
         "the file chooser (zenity) failed: Gtk-WARNING: cannot open display: :9", false},
        {"folder-5 fails silently", 5, "", "", "the file chooser (zenity) failed: exit code 5", false},
    };
    for (const FolderRow& row : folders) {
        SCOPED_TRACE(row.name);
        script_fake("zenity", row.exit_code, row.out, row.err);
        auto got = os::pick_folder();
        EXPECT_EQ(take_log("zenity"), folder_args);
        ASSERT_EQ(got.ok(), row.ok);
        EXPECT_EQ(row.ok ? *got : got.error().full_text(), row.want);
    }
    // zenity was on PATH and was used for every pick, so kdialog never ran.
    EXPECT_EQ(take_log("kdialog"), "");  // zenity comes first

    script_fake("zenity", 0, "/a.png\n/pics/b c.JPG\n");
    auto images = os::pick_images();
    EXPECT_EQ(take_log("zenity"), images_args);
    ASSERT_TRUE(images.ok()) << images.error().full_text();
    EXPECT_EQ(*images, (std::vector<std::string>{"/a.png", "/pics/b c.JPG"}));

    script_fake("zenity", 1);
    auto cancelled = os::pick_images();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().full_text(), "cancelled");
}

TEST(ShellServices, PickersWithKdialogOrNone) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        desktop_test::rerun_current_test(child_with_fakes(dir, {"kdialog"}));
        return;
    }
    const std::string home = test_dir().string();
    script_fake("kdialog", 0, "/srv/app\n");
    auto folder = os::pick_folder();
    // kdialog receives HOME, the temporary folder, as its start folder.
    EXPECT_EQ(take_log("kdialog"), "--title|Choose a project folder|--getexistingdirectory|" + home + "|\n");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, "/srv/app");

    script_fake("kdialog", 0, "/a.gif\n/b.webp\n");
    auto images = os::pick_images();
    EXPECT_EQ(take_log("kdialog"),
              "--title|Choose images to add|--getopenfilename|" + home +
                  "|Images (*.png *.jpg *.jpeg *.gif *.webp)|--multiple|--separate-output|\n");
    ASSERT_TRUE(images.ok());
    EXPECT_EQ(*images, (std::vector<std::string>{"/a.gif", "/b.webp"}));

    script_fake("kdialog", 1);
    EXPECT_EQ(os::pick_folder().error().full_text(), "no folder selected");
    EXPECT_EQ(os::pick_images().error().full_text(), "cancelled");

    // No chooser: its own error, never a pretend cancel.
    fs::remove(test_dir() / "bin/kdialog");
    EXPECT_EQ(os::pick_folder().error().full_text(), "no file chooser is installed (zenity or kdialog)");
    EXPECT_EQ(os::pick_images().error().full_text(), "no file chooser is installed (zenity or kdialog)");
}

// The desktop ends (run_gui ends the helpers still running) while the folder
// chooser is open: the chooser and what it started are ended, and the pick
// comes back.
TEST(ShellServices, APickerEndsWithTheDesktop) {
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        const std::string pids = (dir.path / "zenity.pids").string();
        fs::create_directories(dir.path / "bin");
        // The fake starts a long sleep in the background and writes its own pid and the sleep's
        // pid. It writes them to a temporary file first and then renames it, so the reader never
        // sees a half-written file. It then waits for the sleep.
        desktop_test::write_script(dir.path / "bin" / "zenity", "/bin/sleep 600 &\necho \"$$ $!\" > '" +
                                                                    pids + ".tmp'\n/bin/mv '" + pids +
                                                                    ".tmp' '" + pids + "'\nwait\n");
        // No fakes are written here; the child only takes the environment.
        desktop_test::rerun_current_test(child_with_fakes(dir, {}));
        return;
    }
    const fs::path pids = test_dir() / "zenity.pids";
    std::optional<pv::Result<std::string>> picked;
    // The pick blocks while the chooser runs, so it runs on a worker thread while this thread ends
    // the helpers.
    std::thread worker([&] { picked = os::pick_folder(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(pids) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pids)) << "the chooser never started";
    int shell = 0, child = 0;
    std::istringstream(read_file(pids)) >> shell >> child;
    // Ending the helpers must stop the chooser and everything it started, and make the blocked
    // pick return with an error.
    platform::end_running_helpers();
    worker.join();
    ASSERT_TRUE(picked.has_value());
    EXPECT_FALSE(picked->ok());
    for (int pid : {shell, child}) {
        bool gone = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             !gone && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            // The state letter follows the last ')', because a command name may itself contain
            // parentheses. A missing or short stat file counts as gone, and so does a zombie
            // ('Z'), which has already exited.
            const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            const std::size_t close = stat.rfind(')');
            gone = close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
        }
        EXPECT_TRUE(gone) << "left running: " << pid;
    }
}

}  // namespace
