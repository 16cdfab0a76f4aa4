/*
 * Maps processes to the application that shows them. A program stem is lowered and looked up in a
 * fixed table of terminals and editors, and terminal_from_chain scans an ancestor list for the
 * first hit. terminal_name tries the process's own ancestors first, then falls back to the console
 * host named in its terminal id. The result carries the display name, the pid of the chosen
 * process and its executable as text.
 */
#include "procs/terminal.h"

#include <charconv>
#include <string>

#include "common/utf8.h"
#include "procs/program_stem.h"

namespace procs {

namespace {

struct KnownTerminal {
    std::string_view program;  // lowered program stem
    std::string_view display;  // what the user reads
};

constexpr KnownTerminal kTerminals[] = {
    {"windowsterminal", "Windows Terminal"},
    {"code", "VS Code"},
    {"code - insiders", "VS Code Insiders"},
    {"code-insiders", "VS Code Insiders"},
    {"cursor", "Cursor"},
    {"windsurf", "Windsurf"},
    {"wezterm-gui", "WezTerm"},
    {"alacritty", "Alacritty"},
    {"tabby", "Tabby"},
    {"conemu64", "ConEmu"},
    {"hyper", "Hyper"},
    {"mintty", "mintty"},
    // The terminal emulators of Linux desktops.
    {"gnome-terminal-server", "GNOME Terminal"},
    {"konsole", "Konsole"},
    {"xterm", "XTerm"},
    {"kitty", "kitty"},
    {"foot", "foot"},
    {"tilix", "Tilix"},
    {"xfce4-terminal", "Xfce Terminal"},
    {"terminator", "Terminator"},
};

constexpr std::string_view kConsolePrefix = "con:";
constexpr std::string_view kConsoleApp = "Console";

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string exe_text(const ProcEntry& e) { return e.exe ? pv::utf8_lossy(e.exe->string()) : std::string(); }

model::HostApp host(std::string_view app, const ProcEntry& e) {
    model::HostApp h;
    h.app = std::string(app);
    h.pid = e.pid;
    h.bundle_path = exe_text(e);
    return h;
}

// The console host's pid of a terminal id "con:<pid>": decimal, one optional
// leading '+', within 32 bits.
std::optional<std::uint32_t> console_host(std::string_view tty) {
    if (!tty.starts_with(kConsolePrefix)) return std::nullopt;
    std::string_view digits = tty.substr(kConsolePrefix.size());
    // from_chars accepts no '+', so one is removed first. "con:+4312" and "con:4312" both give
    // 4312, while "con:", "con:12x" and a value past 32 bits give none.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string_view> terminal_display_name(std::string_view program) {
    // Only ASCII letters are lowered, so every table key must be entirely lowercase to be found.
    std::string key = lowered(program_stem(program));
    for (const KnownTerminal& t : kTerminals)
        if (t.program == key) return t.display;
    return std::nullopt;
}

std::optional<model::HostApp> terminal_from_chain(std::vector<const ProcEntry*> chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        std::optional<std::string_view> display = terminal_display_name(chain[i]->name);
        if (!display) continue;
        std::size_t last = i;
        while (last + 1 < chain.size() && chain[last + 1]->name == chain[i]->name) ++last;
        return host(*display, *chain[last]);
    }
    return std::nullopt;
}

std::optional<model::HostApp> terminal_name(const ProcTable& table, std::uint32_t pid) {
    if (auto found = terminal_from_chain(ancestor_chain(table, pid))) return found;
    auto self = table.find(pid);
    if (self == table.end() || !self->second.tty) return std::nullopt;
    std::optional<std::uint32_t> host_pid = console_host(*self->second.tty);
    if (!host_pid) return std::nullopt;
    auto console = table.find(*host_pid);
    if (console == table.end()) return std::nullopt;

    // The console host itself is checked before its ancestors.
    std::vector<const ProcEntry*> chain = {&console->second};
    for (const ProcEntry* e : ancestor_chain(table, *host_pid)) chain.push_back(e);
    if (auto found = terminal_from_chain(std::move(chain))) return found;
    // With no known terminal at or above it, the console host stands as the application, named
    // "Console".
    return host(kConsoleApp, console->second);
}

}  // namespace procs
