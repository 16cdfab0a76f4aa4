/*
 * Tests procs::program_stem, which takes the last path part after either a slash or a backslash
 * and drops a final ".exe" in any letter case while keeping the name's own case and bytes. Any
 * other extension stays, and an empty or separator-only path gives an empty stem.
 */
#include "procs/program_stem.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProgramStem, Table) {
    struct Row {
        const char* name;
        std::string path;
        std::string want;
    };
    // Rows 1.3, 1.5 and 1.13 mark the edges: ".exe" alone leaves nothing, ".exe" that is not last
    // stays, and "exe" without its dot is a name.
    static const Row kRows[] = {
        {"stem-1.1 backslash path", "a\\b.exe", "b"},
        {"stem-1.2 upper-case extension", "b.EXE", "b"},
        {"stem-1.3 .exe alone", ".exe", ""},
        {"stem-1.4 ends with a separator", "dir\\", ""},
        {"stem-1.5 extension not last", "x.exe.bak", "x.exe.bak"},
        {"stem-1.6 plain name", "notepad", "notepad"},
        {"stem-1.7 case kept", "C:\\Tools\\Code.EXE", "Code"},
        {"stem-1.8 unix path", "/usr/bin/node", "node"},
        {"stem-1.9 mixed separators", "/opt/a\\b/c.Exe", "c"},
        {"stem-1.10 other extension kept", "/opt/tools/codex.js", "codex.js"},
        {"stem-1.11 empty", "", ""},
        {"stem-1.12 slash only", "/", ""},
        {"stem-1.13 three bytes", "exe", "exe"},
        {"stem-1.14 multibyte before the extension", "/x/\xC3\xA9.exe", "\xC3\xA9"},
        {"stem-1.15 multibyte tail", "/x/a\xE2\x80\xA6", "a\xE2\x80\xA6"},
        {"stem-1.16 blank in the name", "/snap/code - insiders", "code - insiders"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(procs::program_stem(row.path), row.want);
    }
}
