// [SECTION] the emulator and its callbacks
// [SECTION] cells: text and pen
// [SECTION] visible text and redraw
#include "pty/screen.h"

#include <vterm.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/utf8.h"

namespace pty {

namespace {

constexpr std::uint32_t kWideContinuation = 0xFFFFFFFFu;  // the cell right of a double-width character

// [SECTION] cells: text and pen

// The characters of a cell (a base character and its combining marks).
void append_cell_text(std::string& out, const VTermScreenCell& cell) {
    if (cell.chars[0] == 0) {
        out += ' ';
        return;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        pv::append_utf8(out, cell.chars[i]);
}

// A colour as SGR writes it.
struct Colour {
    enum Kind : std::uint8_t { deflt, indexed, rgb } kind = deflt;
    std::uint8_t index = 0;            // indexed
    std::uint8_t r = 0, g = 0, b = 0;  // rgb
    bool operator==(const Colour&) const = default;
};

// Everything of a cell's look that SGR sets.
struct Pen {
    bool bold = false;
    std::uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 curly
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    std::uint8_t font = 0;  // 0 ..= 9
    Colour fg, bg;
    bool operator==(const Pen&) const = default;
};

Colour colour_of(const VTermColor& c, bool is_fg) {
    Colour out;
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return out;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        out.kind = Colour::indexed;
        out.index = c.indexed.idx;
    } else {
        out.kind = Colour::rgb;
        out.r = c.rgb.red;
        out.g = c.rgb.green;
        out.b = c.rgb.blue;
    }
    return out;
}

Pen pen_of(const VTermScreenCell& cell) {
    Pen p;
    p.bold = cell.attrs.bold;
    p.underline = static_cast<std::uint8_t>(cell.attrs.underline);
    p.italic = cell.attrs.italic;
    p.blink = cell.attrs.blink;
    p.reverse = cell.attrs.reverse;
    p.strike = cell.attrs.strike;
    p.font = static_cast<std::uint8_t>(cell.attrs.font);
    p.fg = colour_of(cell.fg, true);
    p.bg = colour_of(cell.bg, false);
    return p;
}

void append_colour(std::string& out, const Colour& c, int base, int bright_base) {
    switch (c.kind) {
        case Colour::deflt: return;
        case Colour::indexed:
            if (c.index < 8)
                out += ";" + std::to_string(base + c.index);
            else if (c.index < 16)
                out += ";" + std::to_string(bright_base + c.index - 8);
            else
                out += ";" + std::to_string(base + 8) + ";5;" + std::to_string(c.index);
            return;
        case Colour::rgb:
            out += ";" + std::to_string(base + 8) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) +
                   ";" + std::to_string(c.b);
            return;
    }
}

// SGR that sets exactly this pen, starting from a reset.
void append_sgr(std::string& out, const Pen& p) {
    out += "\x1b[0";
    if (p.bold) out += ";1";
    if (p.italic) out += ";3";
    switch (p.underline) {
        case 0: break;
        case 2: out += ";21"; break;
        case 3: out += ";4:3"; break;
        default: out += ";4"; break;
    }
    if (p.blink) out += ";5";
    if (p.reverse) out += ";7";
    if (p.strike) out += ";9";
    if (p.font > 0 && p.font <= 9) out += ";" + std::to_string(10 + p.font);
    append_colour(out, p.fg, 30, 90);
    append_colour(out, p.bg, 40, 100);
    out += 'm';
}

// A cell that an erased screen shows the same way.
bool blank(const VTermScreenCell& cell, const Pen& pen) {
    return cell.chars[0] == 0 && pen.bg.kind == Colour::deflt && !pen.reverse && pen.underline == 0 &&
           !pen.strike;
}

// The length of an incomplete UTF-8 sequence at the end of `bytes` (0 when
// the bytes end on a whole character or on no UTF-8 at all).
std::size_t incomplete_utf8_tail(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (c >= 0xF8) need = 1;  // no UTF-8 lead byte
        return need > back ? back : 0;
    }
    return 0;
}

void append_position(std::string& out, int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

// [SECTION] the emulator and its callbacks

namespace {

// What the program set that the cells do not hold.
struct TermProps {
    bool cursor_visible = true;  // as the program last set it
    bool alt_screen = false;     // the program switched to the alternate screen
};

}  // namespace

struct Screen::Impl {
    VTerm* vt = nullptr;            // owned
    VTermScreen* screen = nullptr;  // part of vt
    VTermState* state = nullptr;    // part of vt
    TermProps props;                // kept by on_termprop
    std::string held;               // an incomplete UTF-8 sequence from the end of the last feed

    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        VTermPos pos{row, col};
        if (!vterm_screen_get_cell(screen, pos, &c)) c = VTermScreenCell{};
        return c;
    }
};

namespace {

int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* props = static_cast<TermProps*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) props->cursor_visible = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) props->alt_screen = val->boolean != 0;
    return 1;
}

// Answers the emulator would send to the program (device reports) are not
// sent: the model only follows the screen.
void on_output(const char*, std::size_t, void*) {}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = on_termprop,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

}  // namespace

Screen::Screen(int rows, int cols) : impl_(std::make_unique<Impl>()) {
    impl_->vt = vterm_new(rows, cols);
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, on_output, nullptr);
    impl_->state = vterm_obtain_state(impl_->vt);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    vterm_screen_set_callbacks(impl_->screen, &kCallbacks, &impl_->props);
    vterm_screen_enable_altscreen(impl_->screen, 1);
    vterm_screen_reset(impl_->screen, 1);
}

Screen::~Screen() { vterm_free(impl_->vt); }

void Screen::feed(std::string_view bytes) {
    // The emulator loses a UTF-8 sequence cut at the end of a write when text
    // came before it in the same write: such a tail waits for the next feed.
    std::string joined;
    if (!impl_->held.empty()) {
        joined = std::exchange(impl_->held, {});
        joined.append(bytes);
        bytes = joined;
    }
    const std::size_t keep = incomplete_utf8_tail(bytes);
    impl_->held.assign(bytes.substr(bytes.size() - keep));
    bytes.remove_suffix(keep);
    if (!bytes.empty()) vterm_input_write(impl_->vt, bytes.data(), bytes.size());
}

void Screen::resize(int rows, int cols) { vterm_set_size(impl_->vt, rows, cols); }

int Screen::rows() const {
    int rows = 0, cols = 0;
    vterm_get_size(impl_->vt, &rows, &cols);
    return rows;
}

int Screen::cols() const {
    int rows = 0, cols = 0;
    vterm_get_size(impl_->vt, &rows, &cols);
    return cols;
}

int Screen::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(impl_->state, &pos);
    return pos.row;
}

int Screen::cursor_col() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(impl_->state, &pos);
    return pos.col;
}

bool Screen::cursor_visible() const { return impl_->props.cursor_visible; }

bool Screen::alt_screen() const { return impl_->props.alt_screen; }

// [SECTION] visible text and redraw

std::string Screen::visible_text() const {
    const int n_rows = rows(), n_cols = cols();
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(n_rows));
    for (int row = 0; row < n_rows; ++row) {
        std::string line;
        for (int col = 0; col < n_cols;) {
            VTermScreenCell c = impl_->cell(row, col);
            if (c.chars[0] == kWideContinuation) {
                ++col;
                continue;
            }
            append_cell_text(line, c);
            col += std::max(1, static_cast<int>(c.width));
        }
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string Screen::redraw() const {
    const int n_rows = rows(), n_cols = cols();
    std::string out = "\x1b[?25l";
    if (impl_->props.alt_screen) out += "\x1b[?1049h";
    out += "\x1b[0m\x1b[H\x1b[2J";
    const Pen plain{};
    Pen current = plain;
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(n_cols));
    std::vector<Pen> pens(static_cast<std::size_t>(n_cols));
    for (int row = 0; row < n_rows; ++row) {
        int end = 0;  // one past the last cell that an erased screen does not show
        for (int col = 0; col < n_cols; ++col) {
            auto i = static_cast<std::size_t>(col);
            cells[i] = impl_->cell(row, col);
            pens[i] = pen_of(cells[i]);
            if (cells[i].chars[0] != kWideContinuation && !blank(cells[i], pens[i])) end = col + 1;
        }
        if (end == 0) continue;
        append_position(out, row, 0);
        for (int col = 0; col < end;) {
            auto i = static_cast<std::size_t>(col);
            if (cells[i].chars[0] == kWideContinuation) {
                ++col;
                continue;
            }
            if (!(pens[i] == current)) {
                append_sgr(out, pens[i]);
                current = pens[i];
            }
            append_cell_text(out, cells[i]);
            col += std::max(1, static_cast<int>(cells[i].width));
        }
    }
    if (!(current == plain)) out += "\x1b[0m";
    append_position(out, cursor_row(), cursor_col());
    if (impl_->props.cursor_visible) out += "\x1b[?25h";
    return out;
}

}  // namespace pty
