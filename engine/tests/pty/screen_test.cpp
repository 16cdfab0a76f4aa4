// The screen model: what it shows as text, and redraw bytes that rebuild the
// same screen on a fresh terminal.
#include "pty/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row's feeds go in one after another, so an unfinished UTF-8 or escape sequence at the end
// of one feed has to be carried over into the next. Rows come out joined by newlines, with
// trailing blanks cut from each line and blank rows at the bottom left out. In 1.6 the unfinished
// sequence meets a byte that cannot continue it, so it is replaced by a three-byte sequence and
// "zb" follows unchanged.
TEST(PtyScreen, VisibleText) {
    struct Row {
        const char* name;
        std::vector<std::string> feeds;
        std::string want;
    };
    const Row rows[] = {
        {"text-1.1 empty", {}, ""},
        {"text-1.2 lines", {"hello\r\nworld"}, "hello\nworld"},
        {"text-1.3 trailing blanks off, inner kept", {"a  b   \r\n\r\nc"}, "a  b\n\nc"},
        {"text-1.4 UTF-8 split between feeds", {"h\xc3", "\xa9llo"}, "h\xc3\xa9llo"},
        {"text-1.5 four bytes split twice",
         {"a\xf0\x9f", "\x98",
          "\x80"
          "b"},
         "a\xf0\x9f\x98\x80"
         "b"},
        {"text-1.6 split sequence then a bad byte", {"a\xc3", "zb"}, "a\xef\xbf\xbdzb"},
        {"text-1.7 escape split between feeds", {"x\x1b[", "31my"}, "xy"},
        {"text-1.8 wide characters", {"\xe6\x97\xa5\xe6\x9c\xac!"}, "\xe6\x97\xa5\xe6\x9c\xac!"},
        {"text-1.9 combining mark", {"e\xcc\x81"}, "e\xcc\x81"},
        {"text-1.10 cursor moves and erase", {"abcdef\x1b[1;3H\x1b[K"}, "ab"},
        {"text-1.11 blank rows at the bottom left out", {"top\x1b[10;1H\x1b[2K"}, "top"},
        {"text-1.12 clear screen", {"old\x1b[2J\x1b[Hnew"}, "new"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The arguments are rows then columns, as the resize test below confirms.
        pty::Screen s(50, 200);
        for (const auto& f : row.feeds) s.feed(f);
        EXPECT_EQ(s.visible_text(), row.want);
    }
}

TEST(PtyScreen, ScrollsWithoutScrollbackAndResizes) {
    pty::Screen s(5, 20);
    for (int i = 1; i <= 8; ++i) s.feed("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(s.visible_text(), "line 5\nline 6\nline 7\nline 8");
    s.resize(3, 10);
    EXPECT_EQ(s.rows(), 3);
    EXPECT_EQ(s.cols(), 10);
    // Clearing and homing after the resize keeps the check independent of what the resize kept.
    // The 13 characters then wrap at column 10 into "0123456789" and "abc".
    s.feed("\x1b[2J\x1b[H0123456789abc");
    EXPECT_EQ(s.visible_text(), "0123456789\nabc");
}

TEST(PtyScreen, RedrawOfASimpleScreen) {
    pty::Screen s(5, 20);
    s.feed("hi \x1b[1;31mX\x1b[0m\r\n\x1b[44m \x1b[0m\x1b[3;4H");
    // The redraw hides the cursor, resets attributes, homes and clears the screen, then places
    // each non-blank row and writes its cells. Each attribute change starts with a 0 reset, and
    // the blank with only a background colour is still written. The cursor is placed last and
    // shown again.
    EXPECT_EQ(s.redraw(),
              "\x1b[?25l\x1b[0m\x1b[H\x1b[2J"
              "\x1b[1;1Hhi \x1b[0;1;31mX"
              "\x1b[2;1H\x1b[0;44m \x1b[0m"
              "\x1b[3;4H\x1b[?25h");
    // After the switch, the redraw enters the alternate screen before clearing it, writes no rows,
    // and leaves the cursor hidden.
    s.feed("\x1b[?25l\x1b[?1049h");
    // The alternate screen starts empty; the cursor stays where it was.
    EXPECT_EQ(s.redraw(), "\x1b[?25l\x1b[?1049h\x1b[0m\x1b[H\x1b[2J\x1b[3;4H");
}

// Whatever the program drew, its redraw fed to a fresh screen of the same
// size draws the same screen: same text, same cells, same cursor.
TEST(PtyScreen, RedrawRebuildsTheScreen) {
    struct Row {
        const char* name;
        std::string feed;
    };
    const Row rows[] = {
        {"redraw-1.1 plain", "plain text\r\nsecond line"},
        {"redraw-1.2 attributes",
         "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[23m \x1b[4munder\x1b[21mdouble\x1b[24m \x1b[5mblink\x1b[25m "
         "\x1b[7mreverse\x1b[27m \x1b[9mstrike\x1b[29m \x1b[11mfont\x1b[10m"},
        {"redraw-1.3 colours",
         "\x1b[31mred\x1b[92mbright\x1b[38;5;200mpalette\x1b[38;2;1;2;3mrgb\x1b[39m"
         "\x1b[41mbg\x1b[104mbright\x1b[48;5;17mpalette\x1b[48;2;9;8;7mrgb\x1b[0m"},
        {"redraw-1.4 reverse blanks and wide characters",
         "\x1b[7m   \x1b[0m\xe6\x97\xa5\xe6\x9c\xac|\x1b[5;150H@"},
        {"redraw-1.5 hidden cursor", "abc\x1b[?25l\x1b[10;10H"},
        {"redraw-1.6 alternate screen", "main\x1b[?1049h\x1b[Halt screen\x1b[2;2H"},
        {"redraw-1.7 last cell of the screen", "\x1b[50;200HZ\x1b[1;1H"},
        {"redraw-1.8 line drawing", "\x1b(0lqk\x1b(B"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pty::Screen a(50, 200);
        a.feed(row.feed);
        const std::string redraw = a.redraw();
        pty::Screen b(50, 200);
        b.feed(redraw);
        EXPECT_EQ(b.visible_text(), a.visible_text());
        // Redrawing the rebuilt screen must give the same bytes. This covers attributes and
        // colours that the visible text alone would not show.
        EXPECT_EQ(b.redraw(), redraw);
        EXPECT_EQ(b.cursor_row(), a.cursor_row());
        EXPECT_EQ(b.cursor_col(), a.cursor_col());
        EXPECT_EQ(b.cursor_visible(), a.cursor_visible());
        EXPECT_EQ(b.alt_screen(), a.alt_screen());
    }
}

}  // namespace
