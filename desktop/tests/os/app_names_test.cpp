// Naming a running program from the desktop entries: which entry wins for a
// window class and a program, and the folders the entries come from.
#include "os/app_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::TempDir;
using desktop_test::write_file;

// One desktop entry to write. The "[Desktop Entry]" header line is put in front of body when the
// file is written.
struct EntryFile {
    std::string folder;  // "user" or "system"
    std::string file;
    std::string body;  // after "[Desktop Entry]\n"
};

// Each row writes its entries into fresh user and system folders and asks application_name about
// one window class and program. want is the Name of the winning entry, or nullopt when none wins.
TEST(AppNames, EntryChosen) {
    struct Row {
        const char* name;
        std::vector<EntryFile> entries;
        os::WindowClass window_class;
        std::string program;
        std::optional<std::string> want;
    };
    // Most bodies start with Type=Application because row name-8b shows that an entry of another
    // type never matches.
    const std::string app = "Type=Application\n";
    // The rows fix how matches are made: StartupWMClass compared with the class or the instance in
    // any case, the file name or its last dotted part, and the base name of Exec's program. For
    // example, Exec "/usr/bin/my-term" --x %U matches program my-term. A class match beats a
    // program match in another file (name-6). A user file of the same name hides the system one,
    // even when the user file is Hidden (name-8).
    const std::vector<Row> rows = {
        {"name-1 StartupWMClass names the class",
         {{"system", "org.gnome.TextEditor.desktop", app + "Name=Text Editor\nStartupWMClass=Gedit\n"}},
         {"gedit", "Gedit"},
         "gedit",
         "Text Editor"},
        {"name-2 StartupWMClass names the instance, any case",
         {{"system", "z.desktop", app + "Name=Zed\nStartupWMClass=ZEDIT\n"}},
         {"zedit", "Zed-Class"},
         "zed",
         "Zed"},
        {"name-3 file name is the class",
         {{"system", "xterm.desktop", app + "Name=XTerm\nExec=xterm\n"}},
         {"xterm", "XTerm"},
         "xterm",
         "XTerm"},
        {"name-4 last part of a dotted file name",
         {{"system", "org.kde.konsole.desktop", app + "Name=Konsole\n"}},
         {"konsole", "konsole"},
         "konsole",
         "Konsole"},
        {"name-5 the program Exec starts",
         {{"system", "terminal.desktop", app + "Name=Terminal\nExec=\"/usr/bin/my-term\" --x %U\n"}},
         {"", ""},
         "my-term",
         "Terminal"},
        {"name-6 class beats program",
         {{"system", "a.desktop", app + "Name=By Program\nExec=tool\n"},
          {"system", "b.desktop", app + "Name=By Class\nStartupWMClass=Tool-Window\n"}},
         {"tool", "Tool-Window"},
         "tool",
         "By Class"},
        {"name-7 the user's entry hides the system's of the same file",
         {{"user", "xterm.desktop", app + "Name=My XTerm\n"},
          {"system", "xterm.desktop", app + "Name=XTerm\n"}},
         {"xterm", "XTerm"},
         "xterm",
         "My XTerm"},
        {"name-8 a hidden entry of the user hides the system's",
         {{"user", "xterm.desktop", app + "Name=Gone\nHidden=true\n"},
          {"system", "xterm.desktop", app + "Name=XTerm\n"}},
         {"xterm", "XTerm"},
         "xterm",
         std::nullopt},
        {"name-8b other types do not count",
         {{"system", "gedit.desktop", "Type=Link\nName=A Link\n"}},
         {"gedit", "Gedit"},
         "gedit",
         std::nullopt},
        {"name-9 blank Name gives none",
         {{"system", "gedit.desktop", app + "Name=  \n"}},
         {"gedit", "Gedit"},
         "gedit",
         std::nullopt},
        {"name-10 name trimmed",
         {{"system", "gedit.desktop", app + "Name=\tGedit \n"}},
         {"gedit", ""},
         "",
         "Gedit"},
        {"name-11 no entry matches",
         {{"system", "vim.desktop", app + "Name=Vim\n"}},
         {"gedit", "Gedit"},
         "gedit",
         std::nullopt},
        {"name-12 empty class and program match nothing",
         {{"system", ".desktop", app + "Name=Odd\n"}},
         {"", ""},
         "",
         std::nullopt},
    };
    // A new TempDir for each row keeps one row's files out of the next row's lookup.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        fs::create_directories(tmp.path / "user");
        fs::create_directories(tmp.path / "system");
        for (const EntryFile& e : row.entries)
            write_file(tmp.path / e.folder / e.file, "[Desktop Entry]\n" + e.body);
        // Folders are given user first, then system. A folder that does not exist is added too,
        // and the expected results show it changes nothing.
        auto got = os::application_name({tmp.path / "user", tmp.path / "system", tmp.path / "missing"},
                                        row.window_class, row.program);
        EXPECT_EQ(got, row.want);
    }
}

// application_folders builds the list from HOME, XDG_DATA_HOME and XDG_DATA_DIRS: the data home
// first, then each data dir in order, each with "/applications" appended.
TEST(AppNames, FoldersFromTheEnvironment) {
    struct Row {
        const char* name;
        std::optional<std::string> data_home;
        std::optional<std::string> data_dirs;
        std::vector<std::string> want;
    };
    // Unset variables give ~/.local/share, then /usr/local/share and /usr/share. A relative data
    // home falls back to the default. In the dirs list, relative and empty parts are dropped, so
    // "x::/b:" leaves only /b. An empty list counts as unset.
    const std::vector<Row> rows = {
        {"dirs-1 defaults",
         std::nullopt,
         std::nullopt,
         {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"dirs-2 set", "/data", "/a:/b", {"/data/applications", "/a/applications", "/b/applications"}},
        {"dirs-3 relative and empty parts skipped",
         "rel",
         "x::/b:",
         {"/home/u/.local/share/applications", "/b/applications"}},
        {"dirs-4 empty list is the default",
         "/data",
         "",
         {"/data/applications", "/usr/local/share/applications", "/usr/share/applications"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // HOME is fixed for every row so the default folders can be written out exactly.
        desktop_test::ScopedEnv env;
        env.set("HOME", "/home/u");
        env.set("XDG_DATA_HOME", row.data_home);
        env.set("XDG_DATA_DIRS", row.data_dirs);
        std::vector<std::string> got;
        for (const fs::path& p : os::application_folders()) got.push_back(p.string());
        EXPECT_EQ(got, row.want);
    }
}

}  // namespace
