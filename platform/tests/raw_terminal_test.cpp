// Raw mode on a pseudo terminal of the test's, and its sizes.
#include "platform/raw_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace {

// Owns a pseudo terminal pair opened with the given window size; both ends are closed when the
// object goes.
struct Pty {
    Pty(unsigned short cols, unsigned short rows) {
        winsize ws{};
        ws.ws_col = cols;
        ws.ws_row = rows;
        openpty(&master, &slave, nullptr, nullptr, &ws);
    }
    ~Pty() {
        close(master);
        close(slave);
    }
    // The slave end's current settings, zero-filled if they can't be read.
    termios modes() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    int master = -1, slave = -1;
};

TEST(RawTerminal, EntersAndPutsBack) {
    Pty pty(80, 24);
    const termios before = pty.modes();
    {
        // Both descriptors are the same terminal here; the next test shows that a non-terminal on
        // either side makes `enter` fail.
        auto raw = platform::RawTerminal::enter(pty.slave, pty.slave);
        ASSERT_TRUE(raw);
        const termios t = pty.modes();
        // Raw mode must turn off line editing, echo, signal keys, extended input processing,
        // CR-to-NL mapping, flow control and output processing.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        raw->restore();
        EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
        raw->restore();  // once only
    }
    EXPECT_EQ(pty.modes().c_oflag, before.c_oflag);

    // Put back when it goes, too.
    { auto raw = platform::RawTerminal::enter(pty.slave, pty.slave); }
    EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
}

TEST(RawTerminal, NoTerminalIsLeftAlone) {
    Pty pty(80, 24);
    const termios before = pty.modes();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // A pipe on either side makes `enter` give nothing and leaves the terminal's settings
    // unchanged.
    EXPECT_FALSE(platform::RawTerminal::enter(p[0], pty.slave));
    EXPECT_FALSE(platform::RawTerminal::enter(pty.slave, p[1]));
    EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
    EXPECT_FALSE(platform::terminal_size(p[1]));
    close(p[0]);
    close(p[1]);
}

TEST(RawTerminal, Sizes) {
    Pty wide(132, 43);
    // The size is the one `openpty` gave the terminal, 132 columns by 43 rows.
    auto size = platform::terminal_size(wide.slave);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->cols, 132);
    EXPECT_EQ(size->rows, 43);

    Pty unset(0, 0);  // a terminal that never had a size counts as 1 x 1
    size = platform::terminal_size(unset.slave);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->cols, 1);
    EXPECT_EQ(size->rows, 1);
}

}  // namespace
