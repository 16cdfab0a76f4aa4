/*
 * Gathers tmux panes and clients: tmux_servers lists the distinct sockets named by tmux processes
 * in the table. For each socket owned by this user, tmux_panes runs the located binary under a
 * UTF-8 character type to list panes and clients, and parses the tab-separated output into one
 * TmuxLists. Panes are keyed by terminal name without "/dev/"; clients are keyed by socket and
 * session name.
 */
#include "procs/tmux_panes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "procs/program_stem.h"

namespace procs {

namespace fs = std::filesystem;

namespace {

bool is_utf8_locale(std::string value) {
    // Hyphens are dropped and letters raised, so "en_US.utf-8" folds to "EN_US.UTF8" and matches.
    std::string folded;
    for (char c : value)
        if (c != '-') folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return folded.find("UTF8") != std::string::npos;
}

std::vector<std::string_view> split_lines(std::string_view out) {
    std::vector<std::string_view> lines;
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    while (!out.empty()) {
        const auto end = out.find('\n');
        std::string_view line = out.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        out.remove_prefix(end + 1);
    }
    return lines;
}

std::string strip_dev(std::string_view text) {
    while (text.substr(0, 5) == "/dev/") text.remove_prefix(5);
    return std::string(text);
}

std::optional<std::uint32_t> read_pid(std::string_view word) {
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so n stays far below the 64-bit limit; "4294967296" gives
        // none.
        if (n > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

bool is_tmux(const procs::ProcEntry& e) {
    if (e.name == "tmux" || e.name.rfind("tmux:", 0) == 0) return true;
    return !e.cmd.empty() && procs::program_stem(e.cmd[0]) == "tmux";
}

}  // namespace

bool own_tmux_server(const std::optional<std::string>& socket) {
    // No socket, an empty one or a -L name counts as ours; for a socket path, only one that exists
    // and belongs to another user is skipped.
    if (!socket || socket->empty() || (*socket)[0] != '/') return true;
    struct stat st {};
    return ::stat(socket->c_str(), &st) != 0 || st.st_uid == ::getuid();
}

const std::string& find_tmux() {
    static std::once_flag once;
    static std::string found;
    std::call_once(once, [] {
        const char* home = std::getenv("HOME");
        const char* user = std::getenv("USER");
        // An unset or empty HOME falls back to the root folder; an unset USER leaves that segment
        // empty.
        std::vector<fs::path> candidates = {
            "/opt/homebrew/bin/tmux",
            "/usr/local/bin/tmux",
            "/opt/local/bin/tmux",
            fs::path(home && *home ? home : "/") / ".nix-profile/bin/tmux",
            fs::path("/etc/profiles/per-user") / (user ? user : "") / "bin/tmux",
            "/run/current-system/sw/bin/tmux",
            "/usr/bin/tmux",
        };
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) candidates.push_back(self.parent_path() / "tmux");
        // The first candidate that is a regular file wins, in list order, with the copy beside the
        // engine's own executable checked last; if none is found, the bare name is used.
        found = "tmux";
        for (const auto& c : candidates) {
            std::error_code e;
            if (fs::is_regular_file(c, e)) {
                found = c.string();
                break;
            }
        }
    });
    return found;
}

run::Command tmux_command(const char* lc_all, const char* lc_ctype, const char* lang) {
    run::Command cmd;
    cmd.program = find_tmux();
    struct Var {
        const char* name;
        const char* value;
    };
    const Var vars[] = {{"LC_ALL", lc_all}, {"LC_CTYPE", lc_ctype}, {"LANG", lang}};
    // Only the first set variable, in the order LC_ALL, LC_CTYPE, LANG, decides. A non-UTF-8
    // LC_ALL is itself overridden, because it outranks LC_CTYPE; otherwise LC_CTYPE=C.UTF-8 is
    // added. LANG "C" gets LC_CTYPE=C.UTF-8, and LANG "en_US.UTF-8" adds nothing.
    for (const Var& v : vars) {
        if (!v.value || !*v.value) continue;
        if (!is_utf8_locale(v.value))
            cmd.env.push_back(
                {std::string(v.name) == "LC_ALL" ? "LC_ALL" : "LC_CTYPE", std::string("C.UTF-8")});
        return cmd;
    }
    cmd.env.push_back({"LC_CTYPE", std::string("C.UTF-8")});
    return cmd;
}

run::Command tmux_command() {
    return tmux_command(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

run::Command tmux_socket_args(const std::optional<std::string>& socket) {
    run::Command cmd = tmux_command();
    // A tmux client starts nothing (a server it starts leaves for a session
    // of its own), so the scan's many queries need no watcher to end with the
    // engine.
    cmd.starts_nothing = true;
    if (socket) {
        cmd.args.push_back(!socket->empty() && (*socket)[0] == '/' ? "-S" : "-L");
        cmd.args.push_back(*socket);
    }
    return cmd;
}

std::vector<std::optional<std::string>> tmux_servers(const procs::ProcTable& table) {
    std::vector<const procs::ProcEntry*> entries;
    for (const auto& [pid, entry] : table)
        if (is_tmux(entry)) entries.push_back(&entry);
    // Sorting by pid gives a fixed server order from the unordered table, and that order decides
    // which server's pane wins on a shared terminal name.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->pid < b->pid; });
    std::vector<std::optional<std::string>> servers;
    for (const procs::ProcEntry* e : entries) {
        std::optional<std::string> socket;
        for (std::size_t i = 1; i < e->cmd.size(); ++i) {
            if (e->cmd[i] != "-L" && e->cmd[i] != "-S") continue;
            // The argument after the first -L or -S is the socket; a flag with nothing after it
            // leaves none, which is the default server.
            if (i + 1 < e->cmd.size()) socket = e->cmd[i + 1];
            break;
        }
        if (std::find(servers.begin(), servers.end(), socket) == servers.end()) servers.push_back(socket);
    }
    return servers;
}

void read_tmux_panes(std::string_view out, const std::optional<std::string>& socket, TmuxLists& lists) {
    for (std::string_view line : split_lines(out)) {
        const auto t1 = line.find('\t');
        if (t1 == std::string_view::npos) continue;
        const auto t2 = line.find('\t', t1 + 1);
        // Only lines of exactly three fields count, and a later line with the same terminal
        // replaces the earlier one. "/dev/pts/4\t%7\twork:1.0" maps "pts/4" to pane %7 with target
        // "work:1.0".
        if (t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos) continue;
        model::TmuxPane pane;
        pane.socket = socket;
        pane.pane_id = std::string(line.substr(t1 + 1, t2 - t1 - 1));
        pane.target = std::string(line.substr(t2 + 1));
        lists.panes[strip_dev(line.substr(0, t1))] = std::move(pane);
    }
}

void read_tmux_clients(std::string_view out, const std::optional<std::string>& socket, TmuxLists& lists) {
    for (std::string_view line : split_lines(out)) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const auto pid = read_pid(line.substr(0, tab));
        if (!pid) continue;
        // Everything after the first tab is the session name. emplace keeps the first pid for a
        // repeated socket and session, so "+812\twork" followed by "900\twork" leaves 812.
        lists.clients.emplace(std::make_pair(socket, std::string(line.substr(tab + 1))), *pid);
    }
}

TmuxLists tmux_panes(const procs::ProcTable& table) {
    TmuxLists lists;
    for (const auto& socket : tmux_servers(table)) {
        if (!own_tmux_server(socket)) continue;
        run::Command panes = tmux_socket_args(socket);
        panes.args.insert(panes.args.end(),
                          {"list-panes", "-a", "-F",
                           "#{pane_tty}\t#{pane_id}\t#{session_name}:#{window_index}.#{pane_index}"});
        // A run that fails or is not ok adds nothing from that server, and the clients are still
        // listed.
        if (auto out = run::run_helper(panes, kTmuxListLimit); out.ok())
            read_tmux_panes(out->stdout, socket, lists);
        run::Command clients = tmux_socket_args(socket);
        clients.args.insert(clients.args.end(), {"list-clients", "-F", "#{client_pid}\t#{session_name}"});
        if (auto out = run::run_helper(clients, kTmuxListLimit); out.ok())
            read_tmux_clients(out->stdout, socket, lists);
    }
    return lists;
}

}  // namespace procs
