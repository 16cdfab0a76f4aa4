// The application launcher: its entry, where it goes, and
// `vesmark-pyrvane --install-launcher`.
#include <gtest/gtest.h>

#include <map>

#include "support/programs.h"
#include "updater/bundle_support.h"
#include "updater/install_launcher.h"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

// desktop-file-validate's verdict: empty when it accepts the file.
std::string validate(const fs::path& file) {
    // Any error from run_helper itself becomes the verdict, so a validator that can't be started,
    // or doesn't finish within 30 seconds, fails the comparison with "" instead of passing it.
    auto out =
        platform::run_helper({"desktop-file-validate", {file.string()}, {}, {}, 0}, std::chrono::seconds(30));
    if (!out.ok()) return out.error().full_text();
    // A rejection returns both streams joined, stdout first, so the test failure shows the
    // validator's whole complaint.
    if (out->status != 0) return out->stdout + out->stderr;
    return "";
}

// The folder name holds spaces, yet only Exec is quoted; Path and Icon carry the folder as it is,
// and Exec and Icon append the program's name, or the program's name plus .png, to it.
TEST(Launcher, EntryText) {
    auto text = updater::launcher_text("/home/me/.local/share/Vesmark Pyrvane/releases/0.6.17-x");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vesmark Pyrvane\n"
              "Comment=Stay close to your agents\n"
              "Exec=\"/home/me/.local/share/Vesmark Pyrvane/releases/0.6.17-x/vesmark-pyrvane\"\n"
              "Path=/home/me/.local/share/Vesmark Pyrvane/releases/0.6.17-x\n"
              "Icon=/home/me/.local/share/Vesmark Pyrvane/releases/0.6.17-x/vesmark-pyrvane.png\n");
}

// launcher_path takes a lookup function instead of reading the real environment, so each case
// feeds its own map, and a name missing from the map answers nullptr.
TEST(Launcher, Place) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string path;
    };
    // First case: an absolute XDG_DATA_HOME is used directly. Second: a relative XDG_DATA_HOME is
    // ignored and HOME plus .local/share is used instead. Third: LOCALAPPDATA is not consulted.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/me"}}, "/xdg/applications/vesmark-pyrvane.desktop"},
        {{{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/me"}},
         "/home/me/.local/share/applications/vesmark-pyrvane.desktop"},
        {{{"HOME", "/home/me"}, {"LOCALAPPDATA", "/local"}},  // not the local product folder's variable
         "/home/me/.local/share/applications/vesmark-pyrvane.desktop"},
    };
    for (const auto& c : cases) {
        auto path = updater::launcher_path([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(path, c.path);
    }
}

TEST(Launcher, ValidEntryForHardFolderNames) {
    // Each name stresses the quoting of Exec: a space, a double quote, a dollar sign, a backslash,
    // a backtick, a percent field code, and a two-byte UTF-8 letter.
    const char* names[] = {"plain", "with space", "quote\"dollar$back\\tick`", "percent%u", "caf\xc3\xa9"};
    for (const char* name : names) {
        // A fresh TempDir for each name keeps one install from seeing the launcher written by the
        // one before.
        TempDir dir;
        fs::path folder = dir.path / name;
        fs::create_directories(folder);
        put_file(folder / "vesmark-pyrvane", elf_header(), 0755);
        // The apps folder doesn't exist yet, so install_launcher has to create the launcher's
        // parent folder for this to succeed.
        fs::path launcher = dir.path / "apps" / "vesmark-pyrvane.desktop";
        auto installed = updater::install_launcher(folder, launcher);
        ASSERT_TRUE(installed.ok()) << name << ": " << installed.error().full_text();
        EXPECT_EQ(validate(launcher), "") << name << "\n" << read_file(launcher);
    }
}

// Three failures: a folder that is missing, a folder where the program should be, and a parent
// path that a regular file blocks.
TEST(Launcher, Failures) {
    TempDir dir;
    fs::path launcher = dir.path / "apps" / "vesmark-pyrvane.desktop";
    auto none = updater::install_launcher(dir.path / "missing", launcher);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().full_text(), "bundle has no app");

    fs::create_directories(dir.path / "folder-app" / "vesmark-pyrvane");  // a folder is no program
    auto folder = updater::install_launcher(dir.path / "folder-app", launcher);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().full_text(), "bundle has no app");

    fs::create_directories(dir.path / "app");
    put_file(dir.path / "app" / "vesmark-pyrvane", elf_header(), 0755);
    // blocker is a regular file, so no folder can be created at that path for the launcher.
    put_file(dir.path / "blocker", "a file where the folder goes");
    auto blocked =
        updater::install_launcher(dir.path / "app", dir.path / "blocker" / "vesmark-pyrvane.desktop");
    ASSERT_FALSE(blocked.ok());
    // The top message is compared on its own, and causes must hold at least one entry beneath it.
    EXPECT_EQ(blocked.error().message, "couldn't create the application launcher");
    EXPECT_FALSE(blocked.error().causes.empty());
}

// Runs the built program from two folders in turn, with XDG_DATA_HOME pointed into the temporary
// directory. The second run must rewrite the same launcher for its own folder rather than add a
// second one.
TEST(Launcher, CommandLineInstallsForTheProgramsFolder) {
    TempDir dir;
    const fs::path data = dir.path / "data";
    const fs::path launcher = data / "applications" / "vesmark-pyrvane.desktop";
    for (const char* app : {"first", "second"}) {
        fs::create_directories(dir.path / app);
        // The program is copied under the name vesmark-pyrvane; a copy under any other name is
        // refused, as the last test shows.
        copy_program(PV_DESKTOP_PROGRAM, dir.path / app / "vesmark-pyrvane");
        // Only the PNG signature bytes are written for the icon.
        put_file(dir.path / app / "vesmark-pyrvane.png", "\x89PNG\r\n\x1a\n");
        platform::HelperCommand command{(dir.path / app / "vesmark-pyrvane").string(),
                                        {"--install-launcher"},
                                        {{"XDG_DATA_HOME", data.string()}},
                                        {},
                                        0};
        auto out = platform::run_helper(command, std::chrono::seconds(60));
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        EXPECT_EQ(out->status, 0u) << out->stderr;
        EXPECT_EQ(out->stdout, "Application launcher installed\n");
        EXPECT_EQ(validate(launcher), "") << read_file(launcher);
    }
    // One launcher, naming the last folder.
    std::vector<std::string> files;
    // Listing the whole folder catches any extra .desktop file that a second run might leave
    // beside the first.
    for (const auto& entry : fs::directory_iterator(data / "applications"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"vesmark-pyrvane.desktop"});
    std::string entry = read_file(launcher);
    EXPECT_NE(entry.find("Exec=\"" + (dir.path / "second" / "vesmark-pyrvane").string() + "\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("Path=" + (dir.path / "second").string() + "\n"), std::string::npos) << entry;
}

// The program itself runs, but its folder has no file named vesmark-pyrvane, so it must exit with
// status 1 and put the error on stderr.
TEST(Launcher, CommandLineWithoutTheAppFails) {
    TempDir dir;
    fs::create_directories(dir.path / "alone");
    copy_program(PV_DESKTOP_PROGRAM, dir.path / "alone" / "pyrvane-copy");
    platform::HelperCommand command{(dir.path / "alone" / "pyrvane-copy").string(),
                                    {"--install-launcher"},
                                    {{"XDG_DATA_HOME", (dir.path / "data").string()}},
                                    {},
                                    0};
    auto out = platform::run_helper(command, std::chrono::seconds(60));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->status, 1u);
    EXPECT_EQ(out->stderr, "Error: bundle has no app\n");
    EXPECT_EQ(out->stdout, "");
    // The data folder must not exist, so the program gives up before it creates any folder.
    EXPECT_FALSE(fs::exists(dir.path / "data"));
}

}  // namespace
