/*
 * Names the foreground application under X. foreground_app opens its own XCB connection and reads
 * the root window's _NET_ACTIVE_WINDOW, then that window's _NET_WM_PID. It maps the pid to a
 * program file through the exe link in the process folder. The file name, the window title and
 * WM_CLASS then give the app's id, display name, window text and terminal flag. A missing
 * property, a window of this process or of another host, an unreadable program or a lost
 * connection all give none.
 */
#include "os/foreground_app.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "common/utf8.h"
#include "os/app_names.h"
#include "platform/desktop/xcb_connection.h"

namespace os {

namespace fs = std::filesystem;

namespace {

// The terminal emulators, by the lower-case file name of their program.
constexpr std::array<std::string_view, 11> kTerminals = {
    "gnome-terminal-server", "konsole",    "xterm",  "kitty", "alacritty", "wezterm-gui", "foot", "tilix",
    "xfce4-terminal",        "terminator", "mintty",
};

constexpr std::uint32_t kTitleBytes = 8 * 1024;

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Latin-1 (the STRING type of ICCCM) as UTF-8.
std::string from_latin1(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Each Latin-1 byte is one code point. Below 0x80 it stays a single byte; above, it
        // becomes two UTF-8 bytes, for example 0xE9 becomes 0xC3 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text up to its first NUL.
std::string until_nul(std::string s) {
    std::size_t nul = s.find('\0');
    // Property text can end in a NUL or hold several NUL-separated strings; only the first string
    // is kept.
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

std::optional<std::uint32_t> card32(platform::XcbConnection& x, xcb_window_t window, std::string_view name,
                                    xcb_atom_t type) {
    auto prop = x.property(window, x.atom(name), type, 4);
    if (!prop) return std::nullopt;
    auto items = prop->card32();
    // A property with no items counts as absent, and only its first 32-bit item is used.
    if (items.empty()) return std::nullopt;
    return items.front();
}

std::string title_of(platform::XcbConnection& x, xcb_window_t window) {
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    // _NET_WM_NAME is asked for as UTF8_STRING and used only when 8-bit; utf8_lossy replaces any
    // invalid bytes. Otherwise the title falls back to WM_NAME of any type.
    if (auto net = x.property(window, x.atom("_NET_WM_NAME"), utf8, kTitleBytes); net && net->format == 8)
        return pv::utf8_lossy(until_nul(net->text()));
    auto plain = x.property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kTitleBytes);
    if (!plain || plain->format != 8) return {};
    std::string text = until_nul(plain->text());
    // A WM_NAME of type STRING is Latin-1 and converted byte by byte; every other type is read as
    // UTF-8 leniently.
    return plain->type == XCB_ATOM_STRING ? from_latin1(text) : pv::utf8_lossy(text);
}

WindowClass class_of(platform::XcbConnection& x, xcb_window_t window) {
    WindowClass c;
    auto prop = x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024);
    if (!prop || prop->format != 8) return c;
    std::string text = prop->text();
    // WM_CLASS holds the instance and then the class, separated by NUL. For example,
    // "xterm\0XTerm\0" gives instance "xterm" and name "XTerm". Without a NUL the whole text
    // becomes the instance and the name stays empty.
    std::size_t nul = text.find('\0');
    c.instance = text.substr(0, nul);
    if (nul != std::string::npos) c.name = until_nul(text.substr(nul + 1));
    return c;
}

// Whether the window says it was made on another machine.
bool from_elsewhere(platform::XcbConnection& x, xcb_window_t window) {
    auto machine = x.property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 1024);
    // A window that does not name a machine is treated as local.
    if (!machine || machine->format != 8 || machine->bytes.empty()) return false;
    std::array<char, HOST_NAME_MAX + 1> host{};
    // Passing one less than the buffer size keeps the zeroed last byte, so the name stays
    // terminated even if cut. A failed lookup also counts as local.
    if (::gethostname(host.data(), host.size() - 1) != 0) return false;
    return until_nul(machine->text()) != host.data();
}

// The program file of the process, from its exe link.
std::optional<fs::path> program_of(const fs::path& proc, std::uint32_t pid) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(proc / std::to_string(pid) / "exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    std::string text = exe.string();
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux appends " (deleted)" to the exe link when the program file is gone; stripping it keeps
    // the real file name. The size check keeps a path that is nothing but the suffix.
    if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    fs::path out(text);
    // A link to a path with no file name, such as "/", gives none.
    if (out.filename().empty()) return std::nullopt;
    return out;
}

bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either sign makes it a Wayland session: a session type of "wayland", or a non-empty
    // WAYLAND_DISPLAY.
    return (type != nullptr && std::string_view(type) == "wayland") ||
           (wayland != nullptr && *wayland != '\0');
}

}  // namespace

ForegroundSources default_foreground_sources() {
    ForegroundSources s;
    s.entry_folders = application_folders();
    return s;
}

bool foreground_app_available() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' && !wayland_session();
}

std::optional<model::AppContext> foreground_app(const ForegroundSources& sources) {
    auto opened = platform::XcbConnection::open(sources.display);
    if (!opened.ok()) return std::nullopt;
    platform::XcbConnection& x = **opened;

    auto active = card32(x, x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    const xcb_window_t window = *active;
    auto pid = card32(x, window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    const std::uint32_t own = sources.own_pid != 0 ? sources.own_pid : static_cast<std::uint32_t>(::getpid());
    // Comparing with this program's pid means asking while this program's own window is in front
    // gives none.
    if (!pid || *pid == 0 || *pid == own || from_elsewhere(x, window)) return std::nullopt;
    auto program = program_of(sources.proc, *pid);
    if (!program) return std::nullopt;
    const std::string file = pv::utf8_lossy(program->filename().string());
    const std::string title = title_of(x, window);
    const WindowClass window_class = class_of(x, window);
    // One check after all the reads is enough, because each failed read above only yields an empty
    // or absent value.
    if (x.lost()) return std::nullopt;  // the server went away while we read

    model::AppContext app;
    app.id = lower_ascii(file);
    app.name = application_name(sources.entry_folders, window_class, file).value_or(file);
    app.pid = static_cast<std::int64_t>(*pid);
    if (!title.empty()) app.window = title;
    app.is_terminal = is_terminal_program(app.id);
    return app;
}

std::optional<model::AppContext> foreground_app() {
    if (!foreground_app_available()) return std::nullopt;
    return foreground_app(default_foreground_sources());
}

bool is_terminal_program(std::string_view id) {
    // Only an exact match counts, so a renamed or versioned file name is not taken for a terminal.
    for (std::string_view t : kTerminals)
        if (t == id) return true;
    return false;
}

}  // namespace os
