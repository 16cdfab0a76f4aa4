#include "launch/tmux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "launch/foreground.h"

namespace launch {

namespace fs = std::filesystem;

namespace {

std::string strip_dev(std::string text) {
    while (text.rfind("/dev/", 0) == 0) text.erase(0, 5);
    return text;
}

bool is_utf8_locale(std::string value) {
    std::string folded;
    for (char c : value)
        if (c != '-') folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return folded.find("UTF8") != std::string::npos;
}

pv::Status check_own_server(const std::optional<std::string>& socket) {
    if (!own_tmux_server(socket)) return pv::Error("the tmux server belongs to another user");
    return pv::ok();
}

// tmux takes a trailing ";" of an argument as the end of a command and drops
// it ("\;" keeps the ";"), so a text or key that ends with one is escaped.
std::string keep_semicolon(std::string arg) {
    if (!arg.empty() && arg.back() == ';') arg.insert(arg.size() - 1, 1, '\\');
    return arg;
}

}  // namespace

bool own_tmux_server(const std::optional<std::string>& socket) {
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
    if (socket) {
        cmd.args.push_back(!socket->empty() && (*socket)[0] == '/' ? "-S" : "-L");
        cmd.args.push_back(*socket);
    }
    return cmd;
}

pv::Result<run::HelperOutput> tmux_capture(const model::TmuxPane& pane,
                                           const std::vector<std::string>& args) {
    PV_TRY(check_own_server(pane.socket));
    run::Command cmd = tmux_socket_args(pane.socket);
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    auto out = PV_TRY(run::run_helper(cmd, kTmuxLimit));
    if (out.status != 0)
        return pv::Error("tmux " + (args.empty() ? std::string() : args[0]) +
                         " failed: " + trimmed(out.stderr));
    return out;
}

pv::Status tmux_run(const model::TmuxPane& pane, const std::vector<std::string>& args) {
    PV_TRY(tmux_capture(pane, args));
    return pv::ok();
}

TypingStatus tmux_status(const model::TmuxPane& pane, const std::vector<std::string>& args) {
    if (auto own = check_own_server(pane.socket); !own.ok()) return own;
    run::Command cmd = tmux_socket_args(pane.socket);
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    bool uncertain = false;
    auto out = run_typing_helper(cmd, kTmuxLimit, true, &uncertain);
    if (!out.ok())
        return uncertain ? TypingStatus::uncertain(std::move(out).error())
                         : TypingStatus(std::move(out).error());
    if (out->status != 0)
        return pv::Error("tmux send-keys failed for " + pane.pane_id + ": " + trimmed(out->stderr));
    return {};
}

TypingStatus tmux_send_text(const model::TmuxPane& pane, std::string_view text) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    if (auto typed = tmux_status(pane, {"send-keys", "-t", pane.pane_id, "-l", "--", keep_semicolon(line)});
        !typed.ok())
        return typed;
    std::this_thread::sleep_for(kTmuxEnterDelay);
    if (auto enter = tmux_status(pane, {"send-keys", "-t", pane.pane_id, "Enter"}); !enter.ok())
        return enter_failed_error(enter.error());
    return {};
}

TypingStatus tmux_send_key(const model::TmuxPane& pane, std::string_view key) {
    return tmux_status(pane, {"send-keys", "-t", pane.pane_id, keep_semicolon(std::string(key))});
}

pv::Status tmux_pane_tty(const model::Agent& agent, const model::TmuxPane& pane) {
    auto out = PV_TRY(tmux_capture(pane, {"display-message", "-p", "-t", pane.pane_id, "#{pane_tty}"}));
    const std::string tty = strip_dev(trimmed(out.stdout));
    if (!agent.tty || *agent.tty != tty) return pv::Error(at_handle(agent) + "'s tmux pane changed");
    return pv::ok();
}

}  // namespace launch
