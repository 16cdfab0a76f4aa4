/*
 * Checks how the program hosting an agent process is named from a process table.
 * terminal_display_name maps a single program name or path to a display name, or to nothing.
 * terminal_name starts at a pid's parent, walks the parent links of a table built by table_of, and
 * returns a HostApp with that display name, the chosen process's pid and its executable path. A
 * tty of the form "con:N" starts the search at console host N instead. terminal_from_chain is
 * checked only on an empty list and on unknown names.
 */
#include "procs/terminal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using model::HostApp;
using procs::ProcEntry;
using procs::ProcTable;

namespace {

// tty defaults to none, so most rows give just pid, parent, name and exe. No row uses pid 0, so a
// parent of 0 ends the chain.
struct P {
    std::uint32_t pid;
    std::uint32_t parent;
    std::string name;
    std::optional<std::string> exe;
    std::optional<std::string> tty = std::nullopt;
};

ProcTable table_of(const std::vector<P>& procs) {
    ProcTable t;
    for (const P& p : procs) {
        ProcEntry e;
        e.pid = p.pid;
        e.parent = p.parent;
        e.name = p.name;
        // An absent exe leaves the entry's default, which host-1.5 and host-3.4 expect to surface
        // as an empty bundle path.
        if (p.exe) e.exe = *p.exe;
        e.tty = p.tty;
        t.emplace(p.pid, e);
    }
    return t;
}

HostApp host(std::string app, std::uint32_t pid, std::string path) {
    HostApp h;
    h.app = std::move(app);
    h.pid = pid;
    h.bundle_path = std::move(path);
    return h;
}

}  // namespace

// Only the last path component counts, whether separated by backslashes or slashes, and it is
// compared without regard to case but as a whole name. A trailing dash, a -256color suffix or the
// plain launcher name gives nothing, as does a differently named file of a known program
// (term-1.4, term-1.5).
TEST(TerminalDisplayName, Table) {
    struct Row {
        const char* name;
        std::string program;
        std::optional<std::string> want;
    };
    static const Row kRows[] = {
        {"term-1.1 Code.exe", "C:\\Program Files\\Microsoft VS Code\\Code.exe", "VS Code"},
        {"term-1.2 Code - Insiders.exe", "Code - Insiders.exe", "VS Code Insiders"},
        {"term-1.3 WindowsTerminal.exe", "WindowsTerminal.exe", "Windows Terminal"},
        {"term-1.4 WezTerm.exe is not wezterm-gui", "WezTerm.exe", std::nullopt},
        {"term-1.5 ConEmu.exe is not conemu64", "ConEmu.exe", std::nullopt},
        {"term-1.6 ConEmu64.exe", "ConEmu64.exe", "ConEmu"},
        {"term-2.1 code on Linux", "/usr/share/code/code", "VS Code"},
        {"term-2.2 code-insiders", "/usr/share/code-insiders/code-insiders", "VS Code Insiders"},
        {"term-2.3 gnome-terminal-server", "/usr/libexec/gnome-terminal-server", "GNOME Terminal"},
        {"term-2.4 a cut command name is not known", "gnome-terminal-", std::nullopt},
        {"term-2.5 konsole", "konsole", "Konsole"},
        {"term-2.6 xterm", "xterm", "XTerm"},
        {"term-2.7 kitty", "kitty", "kitty"},
        {"term-2.8 alacritty", "alacritty", "Alacritty"},
        {"term-2.9 wezterm-gui", "wezterm-gui", "WezTerm"},
        {"term-2.10 foot", "foot", "foot"},
        {"term-2.11 tilix", "tilix", "Tilix"},
        {"term-2.12 xfce4-terminal", "xfce4-terminal", "Xfce Terminal"},
        {"term-2.13 terminator", "terminator", "Terminator"},
        {"term-2.14 case does not matter", "/usr/bin/Konsole", "Konsole"},
        {"term-3.1 shell", "bash", std::nullopt},
        {"term-3.2 empty", "", std::nullopt},
        {"term-3.3 prefix only", "xterm-256color", std::nullopt},
        {"term-3.4 gnome-terminal launcher", "gnome-terminal", std::nullopt},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::optional<std::string_view> got = procs::terminal_display_name(row.program);
        // The returned view is copied into a string so it can be compared with the row; an absent
        // result stays absent.
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, row.want);
    }
}

// For a "con:N" tty, console host N is checked first and then its ancestors. host-3.1 reports the
// known program above an unrecognised host, host-3.2 names a host with no known chain "Console" at
// the host's pid, and a host missing from the table gives nothing.
TEST(TerminalName, Table) {
    struct Row {
        const char* name;
        std::vector<P> procs;
        std::uint32_t pid;
        std::optional<HostApp> want;
    };
    const std::string code = "/usr/share/code/code";
    const std::string gts = "/usr/libexec/gnome-terminal-server";
    // The walk skips the process itself and stops at the nearest ancestor with a known display
    // name. Of a run of adjacent ancestors sharing that name, the outermost is reported with its
    // own exe: host-1.4 gets the -b path, and the run breaks at the first other name. A byte that
    // is invalid UTF-8 in the path comes back as U+FFFD. Unknown chains and absent pids give
    // nothing.
    const Row rows[] = {
        {"host-1.1 outer of two code processes",
         {{10, 0, "systemd", "/usr/lib/systemd/systemd"},
          {20, 10, "code", code},
          {30, 20, "code", code},
          {40, 30, "bash", "/usr/bin/bash"},
          {50, 40, "claude", "/usr/bin/claude"}},
         50,
         host("VS Code", 20, code)},
        {"host-1.2 windows names, outer Code.exe",
         {{10, 0, "explorer.exe", "C:\\Windows\\explorer.exe"},
          {20, 10, "Code.exe", "C:\\VS Code\\Code.exe"},
          {30, 20, "Code.exe", "C:\\VS Code\\Code.exe"},
          {40, 30, "pwsh.exe", "C:\\pwsh.exe"},
          {50, 40, "claude", std::nullopt}},
         50,
         host("VS Code", 20, "C:\\VS Code\\Code.exe")},
        {"host-1.3 nearest known wins",
         {{10, 0, "gnome-terminal-server", gts},
          {20, 10, "bash", "/usr/bin/bash"},
          {30, 20, "code", code},
          {40, 30, "bash", "/usr/bin/bash"},
          {50, 40, "codex", "/usr/bin/codex"}},
         50,
         host("VS Code", 30, code)},
        {"host-1.4 a run ends at the first other name",
         {{10, 0, "code", code},
          {20, 10, "bash", "/usr/bin/bash"},
          {30, 20, "code", code + "-b"},
          {40, 30, "code", code + "-a"},
          {50, 40, "claude", std::nullopt}},
         50,
         host("VS Code", 30, code + "-b")},
        {"host-1.5 no path gives an empty bundle path",
         {{10, 0, "kitty", std::nullopt}, {20, 10, "zsh", std::nullopt}, {30, 20, "claude", std::nullopt}},
         30,
         host("kitty", 10, "")},
        {"host-1.6 terminal on Linux",
         {{10, 0, "konsole", "/usr/bin/konsole"}, {20, 10, "codex", std::nullopt}},
         20,
         host("Konsole", 10, "/usr/bin/konsole")},
        {"host-1.7 invalid UTF-8 in the path",
         {{10, 0, "xterm", "/opt/caf\xE9/xterm"}, {20, 10, "claude", std::nullopt}},
         20,
         host("XTerm", 10, "/opt/caf\xEF\xBF\xBD/xterm")},
        {"host-2.1 a terminal without a known host",
         {{10, 0, "sshd", "/usr/sbin/sshd"},
          {20, 10, "bash", "/usr/bin/bash", "pts/0"},
          {30, 20, "claude", std::nullopt, "pts/0"}},
         30,
         std::nullopt},
        {"host-2.2 not in the table", {{10, 0, "kitty", std::nullopt}}, 99, std::nullopt},
        {"host-2.3 the process itself is not its own host",
         {{10, 0, "kitty", std::nullopt}},
         10,
         std::nullopt},
        // Console sessions: the host's own entry first, then its ancestors.
        {"host-3.1 console host below Windows Terminal",
         {{7000, 0, "WindowsTerminal.exe", "C:\\WT\\WindowsTerminal.exe"},
          {7312, 7000, "OpenConsole.exe", "C:\\WT\\OpenConsole.exe"},
          {800, 0, "explorer.exe", std::nullopt},
          {900, 800, "claude", std::nullopt, "con:7312"}},
         900,
         host("Windows Terminal", 7000, "C:\\WT\\WindowsTerminal.exe")},
        {"host-3.2 plain console",
         {{7312, 0, "conhost.exe", "C:\\Windows\\System32\\conhost.exe"},
          {900, 0, "claude", std::nullopt, "con:7312"}},
         900,
         host("Console", 7312, "C:\\Windows\\System32\\conhost.exe")},
        {"host-3.3 console host that is a terminal",
         {{7312, 0, "mintty.exe", "C:\\msys\\mintty.exe"}, {900, 0, "claude", std::nullopt, "con:7312"}},
         900,
         host("mintty", 7312, "C:\\msys\\mintty.exe")},
        {"host-3.4 con:+12 reads as 12",
         {{12, 0, "conhost.exe", std::nullopt}, {900, 0, "claude", std::nullopt, "con:+12"}},
         900,
         host("Console", 12, "")},
        {"host-3.5 console host not in the table",
         {{900, 0, "claude", std::nullopt, "con:7312"}},
         900,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProcTable t = table_of(row.procs);
        // The whole HostApp is compared, so name, pid and bundle path must all match.
        EXPECT_EQ(procs::terminal_name(t, row.pid), row.want);
    }
}

// A console id is accepted only after the lowercase "con:" prefix, as decimal digits with at most
// one leading plus that fit in 32 bits. The claude row has no parent, so any rejected id leaves no
// route to a host and the result is nothing.
TEST(TerminalName, MalformedConsoleIds) {
    for (const char* tty : {"con:", "con:+", "con:-5", "con:12a", "con:4294967296", "con: 12", "con:++12",
                            "CON:12", "pts/12"}) {
        SCOPED_TRACE(tty);
        ProcTable t = table_of({{12, 0, "conhost.exe", std::nullopt}, {900, 0, "claude", std::nullopt, tty}});
        EXPECT_EQ(procs::terminal_name(t, 900), std::nullopt);
    }
    ProcTable t = table_of(
        {{4294967295u, 0, "conhost.exe", std::nullopt}, {900, 0, "claude", std::nullopt, "con:4294967295"}});
    // The largest 32-bit value, 4294967295, is still accepted, while one above it was rejected in
    // the loop.
    EXPECT_EQ(procs::terminal_name(t, 900), host("Console", 4294967295u, ""));
}

// Both an empty chain and one whose entries have no known name give nothing, even with the same
// entry listed twice.
TEST(TerminalFromChain, EmptyAndUnknown) {
    EXPECT_EQ(procs::terminal_from_chain({}), std::nullopt);
    ProcEntry bash;
    bash.name = "bash";
    EXPECT_EQ(procs::terminal_from_chain({&bash, &bash}), std::nullopt);
}
