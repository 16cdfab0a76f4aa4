// The screen model of a hosted session: a terminal emulator (libvterm) fed
// with everything the program prints, so that the host can tell what the
// screen shows and redraw it for a viewer that arrives late.
//
// Threads: none of its own; the host guards it with its screen lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pty {

class Screen {
public:
    // A screen of rows x cols cells, without scrollback, UTF-8 input, the
    // alternate screen available.
    Screen(int rows, int cols);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Takes output of the program: escape sequences and UTF-8 text, split
    // anywhere (a sequence cut between two calls continues in the next).
    void feed(std::string_view bytes);

    void resize(int rows, int cols);
    int rows() const;
    int cols() const;

    // The visible text: each row with its trailing blanks taken off, rows
    // joined by line feeds, blank rows at the bottom left out.
    std::string visible_text() const;

    // Bytes that reproduce the visible screen on a terminal: hide the cursor,
    // switch to the alternate screen when the program uses it, clear, every
    // row's cells with their attributes (bold, italic, underline, blink,
    // reverse, strike-through, font, colours), then the cursor's position and
    // its visibility. Blank default cells at the end of a row are not written.
    std::string redraw() const;

    // The cursor (0-based) and whether the program shows it.
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const;
    bool alt_screen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pty
