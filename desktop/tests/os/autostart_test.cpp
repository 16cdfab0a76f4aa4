// Start at sign-in and the launcher entries: where they live, the entry's
// exact text, what counts as enabled, and what removing them reports.
#include "os/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "os/installer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_file;

using Env = std::map<std::string, std::string>;

// Turns a map into the EnvLookup callback the os functions take; a name not in the map gives
// nullptr. The lambda holds env by reference, so the map must outlive every call.
pv::EnvLookup lookup(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

// The login entry goes under XDG_CONFIG_HOME/autostart and the menu entry under
// XDG_DATA_HOME/applications. When those are unset or relative, HOME/.config and HOME/.local/share
// are used. The Windows-style variables are never read.
TEST(Autostart, EntryPaths) {
    struct Row {
        const char* name;
        Env env;
        const char* autostart;
        const char* menu;
    };
    const Row rows[] = {
        {"path-1 XDG folders",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
         "/c/autostart/vesmark-pyrvane.desktop",
         "/d/applications/vesmark-pyrvane.desktop"},
        {"path-2 home fallbacks",
         {{"HOME", "/h"}},
         "/h/.config/autostart/vesmark-pyrvane.desktop",
         "/h/.local/share/applications/vesmark-pyrvane.desktop"},
        {"path-3 relative XDG values count as unset",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", "d"}},
         "/h/.config/autostart/vesmark-pyrvane.desktop",
         "/h/.local/share/applications/vesmark-pyrvane.desktop"},
        {"path-4 the Windows-style folders are not the desktop's",
         {{"HOME", "/h"}, {"APPDATA", "/a"}, {"LOCALAPPDATA", "/l"}, {"USERPROFILE", "/u"}},
         "/h/.config/autostart/vesmark-pyrvane.desktop",
         "/h/.local/share/applications/vesmark-pyrvane.desktop"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(os::autostart_entry_path(lookup(row.env)), row.autostart);
        EXPECT_EQ(os::menu_entry_path(lookup(row.env)), row.menu);
    }
}

// The session manager reads Exec after undoing the string escapes and then
// the argument quoting: the path comes back exactly, '%' included.
TEST(Autostart, EntryTextForAnAwkwardPath) {
    // The path holds a space, a '%', double quotes and a '$', each of which the Exec value has to
    // escape.
    auto text = os::autostart_entry_text("/opt/My Apps/100% \"real\" $HOME/vesmark-pyrvane");
    ASSERT_TRUE(text.ok()) << text.error().full_text();
    // The whole path is quoted and '%' is doubled. Each '"' and '$' gets a backslash, and that
    // backslash is doubled again for the string-escape layer, which gives \\" and \\$.
    EXPECT_EQ(*text, R"([Desktop Entry]
Type=Application
Name=Vesmark Pyrvane
Exec="/opt/My Apps/100%% \\"real\\" \\$HOME/vesmark-pyrvane"
)");
}

// Takes one entry through enabling, enabling again over a hidden entry, and disabling, with HOME
// and XDG_CONFIG_HOME inside a temp folder.
TEST(Autostart, EnableWriteAndDisable) {
    TempDir dir;
    Env env{{"HOME", (dir.path / "home").string()}, {"XDG_CONFIG_HOME", (dir.path / "config").string()}};
    const fs::path entry = dir.path / "config/autostart/vesmark-pyrvane.desktop";
    const fs::path program = "/opt/pyrvane/vesmark-pyrvane";

    EXPECT_FALSE(os::open_at_login_enabled(lookup(env)));
    ASSERT_TRUE(os::set_open_at_login(true, program, lookup(env)).ok());
    // The file on disk must be exactly autostart_entry_text for the same program.
    EXPECT_EQ(read_file(entry), *os::autostart_entry_text(program));
    EXPECT_TRUE(os::open_at_login_enabled(lookup(env)));
    struct stat st {};
    ASSERT_EQ(::stat(entry.c_str(), &st), 0);
    // Only the permission bits are compared: the entry must be readable and writable by its owner
    // and by no one else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Enabling again replaces an entry the desktop had switched off.
    write_file(entry, "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(os::open_at_login_enabled(lookup(env)));
    ASSERT_TRUE(os::set_open_at_login(true, program, lookup(env)).ok());
    EXPECT_TRUE(os::open_at_login_enabled(lookup(env)));

    // Turning the setting off deletes the file; it does not write a Hidden key into it.
    ASSERT_TRUE(os::set_open_at_login(false, program, lookup(env)).ok());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(os::open_at_login_enabled(lookup(env)));
    EXPECT_TRUE(os::set_open_at_login(false, program, lookup(env)).ok());  // already off
}

// autostart_entry_enabled reads only the [Desktop Entry] group. Only an exact, case-sensitive
// Hidden=true or X-GNOME-Autostart-enabled=false turns it off. Blanks around the key and value, CR
// line ends and a missing final line feed are all tolerated.
TEST(Autostart, WhatCountsAsEnabled) {
    struct Row {
        const char* name;
        const char* text;
        bool enabled;
    };
    const Row rows[] = {
        {"on-1 our entry", "[Desktop Entry]\nType=Application\nExec=\"/p\"\n", true},
        {"on-2 Hidden=false", "[Desktop Entry]\nHidden=false\n", true},
        {"on-3 GNOME switch on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"on-4 a comment", "[Desktop Entry]\n# Hidden=true\n", true},
        {"on-5 another group", "[Desktop Entry]\nExec=x\n[Desktop Action off]\nHidden=true\n", true},
        {"on-6 values are case-sensitive", "[Desktop Entry]\nHidden=True\n", true},
        {"off-1 Hidden", "[Desktop Entry]\nType=Application\nHidden=true\n", false},
        {"off-2 Hidden with blanks and CR", "[Desktop Entry]\r\n  Hidden = true \r\n", false},
        {"off-3 GNOME switch off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"off-4 last line without a line feed", "[Desktop Entry]\nExec=x\nHidden=true", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(os::autostart_entry_enabled(row.text), row.enabled);
    }

    // A folder where the entry should be is no entry.
    TempDir dir;
    Env env{{"HOME", dir.path.string()}};
    // A folder is created at the very path the entry would have.
    fs::create_directories(dir.path / ".config/autostart/vesmark-pyrvane.desktop");
    EXPECT_FALSE(os::open_at_login_enabled(lookup(env)));
}

// Bad program paths are refused before anything is written. Each refusal starts with the same
// sentence and then gives its reason.
TEST(Autostart, EnableFailures) {
    TempDir dir;
    Env env{{"HOME", dir.path.string()}, {"XDG_CONFIG_HOME", (dir.path / "config").string()}};
    const std::string failed = "couldn't add Pyrvane to the programs that start at sign-in: ";
    struct Row {
        const char* name;
        fs::path program;
        std::string error;
    };
    // A control character is quoted back as it was given. A byte that isn't valid UTF-8 is
    // replaced in the message, so the message itself stays valid text.
    const Row rows[] = {
        {"add-err-1 relative path", "vesmark-pyrvane", failed + "the program's path isn't absolute"},
        {"add-err-2 a control character", "/opt/a\x01/p",
         failed + "\"/opt/a\x01/p\" can't stand in a desktop entry"},
        {"add-err-3 not UTF-8", "/opt/\xff/p",
         failed + "\"/opt/\xEF\xBF\xBD/p\" can't stand in a desktop entry"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto set = os::set_open_at_login(true, row.program, lookup(env));
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error().full_text(), row.error);
        // After each refusal, no partial entry may be left on disk.
        EXPECT_FALSE(fs::exists(dir.path / "config/autostart/vesmark-pyrvane.desktop"));
    }

    // The folder cannot be made: the write's own error under the sentence.
    write_file(dir.path / "config", "a file");
    auto set = os::set_open_at_login(true, "/opt/p", lookup(env));
    ASSERT_FALSE(set.ok());
    EXPECT_TRUE(set.error().full_text().starts_with(failed)) << set.error().full_text();
    // The filesystem's failure is attached as at least one cause behind the fixed leading
    // sentence.
    EXPECT_GT(set.error().causes.size(), 0u);
}

// remove_launcher deletes both entries and returns one message for each entry it could not delete.
// An empty result also covers entries that were never there.
TEST(Autostart, RemoveLauncher) {
    TempDir dir;
    Env env{{"HOME", dir.path.string()}};
    const fs::path autostart = dir.path / ".config/autostart/vesmark-pyrvane.desktop";
    const fs::path menu = dir.path / ".local/share/applications/vesmark-pyrvane.desktop";

    // Neither there: nothing to report.
    EXPECT_TRUE(os::remove_launcher(lookup(env)).empty());

    fs::create_directories(autostart.parent_path());
    fs::create_directories(menu.parent_path());
    write_file(autostart, "x");
    write_file(menu, "x");
    EXPECT_TRUE(os::remove_launcher(lookup(env)).empty());
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_FALSE(fs::exists(menu));

    // Entries that cannot be deleted (a folder with something in it) are
    // reported in order, each with the path to delete by hand.
    fs::create_directories(autostart / "x");
    fs::create_directories(menu / "x");
    // A non-empty folder at each path makes deletion fail with the system's "Directory not empty"
    // text. The login item is reported first, then the menu entry.
    auto problems = os::remove_launcher(lookup(env));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0],
              "Removing the login item: Directory not empty. Delete " + autostart.string() + " by hand.");
    EXPECT_EQ(problems[1], "Removing the application menu entry: Directory not empty. Delete " +
                               menu.string() + " by hand.");

    // Only the menu entry stuck.
    fs::remove_all(autostart);
    write_file(autostart, "x");
    // The login file is still deleted while the menu entry fails, so one failure does not stop the
    // other removal.
    problems = os::remove_launcher(lookup(env));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("Removing the application menu entry: ")) << problems[0];
    EXPECT_FALSE(fs::exists(autostart));
}

// Without an installer record, installed_location gives nullopt for both keys. run_uninstaller
// then fails with a message naming the folder to delete by hand.
TEST(Installer, NoInstallerRecord) {
    EXPECT_EQ(os::installed_location("InstallLocation"), std::nullopt);
    EXPECT_EQ(os::installed_location("UninstallString"), std::nullopt);
    auto ran = os::run_uninstaller("/opt/Vesmark Pyrvane");
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(
        ran.error().full_text(),
        "This copy of Pyrvane wasn't installed with its installer, so its folder (/opt/Vesmark Pyrvane) was "
        "left in place. Delete it after Pyrvane quits.");
    // The running program's own folder.
    auto self = os::run_uninstaller();
    ASSERT_FALSE(self.ok());
    // With no argument, the message names program_folder() in parentheses. The non-empty check
    // keeps this from passing on a bare "()".
    EXPECT_NE(self.error().full_text().find("(" + os::program_folder() + ")"), std::string::npos);
    EXPECT_FALSE(os::program_folder().empty());
}

}  // namespace
