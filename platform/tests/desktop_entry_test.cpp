// Desktop entries that start a program: quoting of Exec arguments and the
// texts the format cannot carry.
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

// Each argument is wrapped in double quotes. Inside them a backslash goes before each of the four
// characters ", `, $ and \, and every percent sign is doubled so it can't be read as a field code;
// for example "%u 100%" becomes "%%u 100%%". An empty argument still yields a pair of quotes.
TEST(DesktopEntry, ExecArguments) {
    struct Row {
        const char* name;
        std::string arg;
        std::string quoted;
    };
    static const Row kRows[] = {
        {"exec-1 plain", "/bin/rm", "\"/bin/rm\""},
        {"exec-2 blank and single quote", "a b'c", "\"a b'c\""},
        {"exec-3 the four escaped characters", "\"`$\\", "\"\\\"\\`\\$\\\\\""},
        {"exec-4 percent doubled", "%u 100%", "\"%%u 100%%\""},
        {"exec-5 empty", "", "\"\""},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::exec_argument(row.arg), row.quoted);
    }
}

TEST(DesktopEntry, Text) {
    // The escaping happens in two layers: the argument a\b is first quoted as "a\\b", then every
    // backslash is doubled again for the string value, giving four. A newline or tab in an
    // argument is written as \n or \t. With hidden_from_menus left unset, the text ends with
    // NoDisplay=true.
    auto text = platform::desktop_entry_text({.name = "Clean\\up", .exec = {"/bin/rm", "a\\b", "c\nd\te"}});
    ASSERT_TRUE(text.ok());
    // The backslash escaped for the quoted argument, then again as a string value.
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=Clean\\\\up\n"
              "Exec=\"/bin/rm\" \"a\\\\\\\\b\" \"c\\nd\\te\"\nNoDisplay=true\n");
}

TEST(DesktopEntry, MenuEntryKeys) {
    // The keys come out in the order Type, Name, Comment, Exec, Path, Icon. Path and Icon keep
    // their blanks unquoted, and only Exec is quoted. Because hidden_from_menus is false, no
    // NoDisplay line is written.
    auto text = platform::desktop_entry_text({.name = "App",
                                              .exec = {"/opt/my app/app"},
                                              .hidden_from_menus = false,
                                              .working_folder = "/opt/my app",
                                              .icon = "/opt/my app/app.png",
                                              .comment = "Two\nlines"});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\nName=App\nComment=Two\\nlines\n"
              "Exec=\"/opt/my app/app\"\nPath=/opt/my app\nIcon=/opt/my app/app.png\n");
}

TEST(DesktopEntry, TextsItCannotCarry) {
    struct Row {
        const char* name;
        platform::DesktopEntry entry;
        std::string error;
    };
    // When an argument, working folder or icon is refused, the message quotes the offending text
    // with its bad byte replaced. A refused name is not quoted. An empty exec list fails on its
    // own.
    const Row kRows[] = {
        {"entry-err-1 not UTF-8",
         {.name = "n", .exec = {"/bin/rm", "/a/\xff"}},
         "\"/a/\xEF\xBF\xBD\" can't stand in a desktop entry"},
        {"entry-err-2 a control character",
         {.name = "n", .exec = {"/bin/rm", "a\x01"}},
         "\"a\x01\" can't stand in a desktop entry"},
        {"entry-err-3 a name with an escape byte",
         {.name = "\x1b", .exec = {"/bin/rm"}},
         "the entry's name can't stand in a desktop entry"},
        {"entry-err-4 no program", {.name = "n", .exec = {}}, "a desktop entry needs a program to start"},
        {"entry-err-5 a working folder with an escape byte",
         {.name = "n", .exec = {"/bin/true"}, .working_folder = "/a\x1b"},
         "\"/a\x1b\" can't stand in a desktop entry"},
        {"entry-err-6 an icon that is not UTF-8",
         {.name = "n", .exec = {"/bin/true"}, .icon = "/i\xff.png"},
         "\"/i\xEF\xBF\xBD.png\" can't stand in a desktop entry"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto text = platform::desktop_entry_text(row.entry);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().full_text(), row.error);
    }
}

}  // namespace

namespace {

// Only the [Desktop Entry] group is read; a following group header ends it. Blanks around the
// equals sign and a trailing CR are dropped. The first of two equal keys wins. Comments, blank
// lines, lines with an empty key and lines without an equals sign are skipped, which leaves five
// keys here.
TEST(DesktopEntry, KeysRead) {
    const std::string text =
        "# a comment\n"
        "[Other Group]\n"
        "Name=Not this one\n"
        "[Desktop Entry]\n"
        "Type = Application\n"
        "Name=Text\\sEditor\\\\x\n"
        "Name[de]=Texteditor\r\n"
        "Comment=line\\none\\ttab\\q\n"
        "Name=Second\n"
        "=no key\n"
        "no equals sign\n"
        "\n"
        "Exec=gedit %U\n"
        "[Desktop Action new]\n"
        "Exec=gedit --new-window\n";
    auto keys = platform::desktop_entry_keys(text);
    EXPECT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Text Editor\\x");  // the first of the two; escapes undone
    EXPECT_EQ(keys["Name[de]"], "Texteditor");
    EXPECT_EQ(keys["Comment"], "line\none\ttab\\q");  // an unknown escape stays
    EXPECT_EQ(keys["Exec"], "gedit %U");              // the action's Exec is another group's
}

// exec_program returns the first word of an Exec value after skipping leading blanks and tabs. A
// quoted word has its backslash escapes undone, and an unclosed quote yields an empty string. Row
// prog-8 reads back the form that exec_argument writes.
TEST(DesktopEntry, ExecProgram) {
    struct Row {
        const char* name;
        const char* exec;
        const char* program;
    };
    static const Row kRows[] = {
        {"prog-1 bare with field code", "gedit %U", "gedit"},
        {"prog-2 full path", "/usr/bin/xterm -e top", "/usr/bin/xterm"},
        {"prog-3 quoted with blank", "\"/opt/My App/run\" --x", "/opt/My App/run"},
        {"prog-4 quoted escapes", "\"/opt/a\\\"b\\\\c\"", "/opt/a\"b\\c"},
        {"prog-5 leading blanks", "  \tkitty", "kitty"},
        {"prog-6 empty", "", ""},
        {"prog-7 unclosed quote", "\"/opt/app", ""},
        {"prog-8 written by the entry writer", "\"/usr/bin/vesmark-pyrvane\" \"--x\"",
         "/usr/bin/vesmark-pyrvane"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::exec_program(row.exec), row.program);
    }
}

}  // namespace
