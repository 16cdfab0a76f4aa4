/*
 * Builds a plain-text report on agents in three sections: the agent kinds that are installed,
 * signed in or never set up, together with where tmux was found; the panes on the program's own
 * tmux socket; and the newest hook events. agents_text assembles them in that order and gives the
 * last two the same `now` in whole Unix seconds.
 */
#include "report/agents_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/utf8.h"
#include "hooks/event_store.h"
#include "model/enums.h"
#include "platform/ago_text.h"
#include "platform/program_finder.h"
#include "platform/support.h"
#include "procs/tmux_panes.h"
#include "report/hook_event_line.h"
#include "report/text.h"

namespace report {

namespace fs = std::filesystem;

namespace {

std::string words(const std::vector<model::AgentKind>& kinds) {
    // An empty list gives "", so the line reads "Installed: " with nothing after it.
    std::string out;
    for (model::AgentKind k : kinds) {
        if (!out.empty()) out += ", ";
        out += model::word(k);
    }
    return out;
}

// Empty fields are kept: "a\t\tb" gives three fields and "" gives one, so a count of five can be
// trusted.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A decimal number that fits 64 bits, a leading "+" allowed.
std::optional<std::uint64_t> seconds_field(std::string_view s) {
    // from_chars does not accept a "+", so it is stripped first; "-5", "12x" and values that
    // overflow give nothing.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string kinds_section(const launch::InstalledReport& installed, const std::optional<std::string>& tmux) {
    std::string out = "\n== Agents Pyrvane can start ==\n";
    out += "Installed: " + words(installed.kinds) + "\n";
    out += "Signed in: " + words(installed.signed_in) + "\n";
    out += "Never set up: " + words(installed.never_set_up) + "\n";
    out += "tmux: " + (tmux ? *tmux : std::string("not found")) + "\n";
    return out;
}

std::optional<std::string> found_tmux() {
    const std::string& tmux = procs::find_tmux();
    // A name that already holds a slash is used as is; a bare name is searched for on the program
    // path, and "not found" is shown when the search fails.
    if (tmux.find('/') != std::string::npos) return tmux;
    if (auto found = platform::find_program(tmux)) return found->string();
    return std::nullopt;
}

run::Command list_panes_command(run::Command tmux) {
    // -L selects the program's own tmux server, -a lists panes of every session, and the
    // tab-separated format yields the five fields that sessions_section splits.
    tmux.args.insert(
        tmux.args.end(),
        {"-L", std::string(kTmuxSocket), "list-panes", "-a", "-F",
         "#{session_name}\t#{session_created}\t#{pane_pid}\t#{pane_current_command}\t#{pane_dead}"});
    return tmux;
}

std::string sessions_section(const pv::Result<run::HelperOutput>& listed, std::uint64_t now) {
    std::string out = "\n== Pyrvane's sessions (tmux -L " + std::string(kTmuxSocket) + ") ==\n";
    if (!listed.ok()) return out + "couldn't ask tmux: " + listed.error().full_text() + "\n";
    // tmux ran but exited nonzero; its trimmed stderr is shown after "none".
    if (listed->status != 0)
        return out + "none (" + std::string(trim_white(pv::utf8_lossy(listed->stderr))) + ")\n";
    const std::string text = pv::utf8_lossy(listed->stdout);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // A carriage return is removed only from a line that ended in a line feed.
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        const auto f = split(line, '\t');
        // A line without exactly five fields is skipped.
        if (f.size() != 5) continue;
        const auto created = seconds_field(f[1]);
        // A creation time that fails to parse leaves "started" with an empty age; a pane_dead of
        // "1" adds ", ended".
        out += std::string(f[0]) + ": started " +
               (created ? platform::ago_text(now, *created) : std::string()) + ", pid " + std::string(f[2]) +
               ", running " + std::string(f[3]) + (f[4] == "1" ? ", ended" : "") + "\n";
    }
    // "none" depends on the whole output being blank, not on how many lines were printed.
    if (trim_white(text).empty()) out += "none\n";
    return out;
}

std::string hook_events_section(const fs::path& events_dir, std::uint64_t now) {
    std::vector<std::pair<std::uint64_t, std::string>> items;
    std::error_code ec;
    for (fs::directory_iterator it(events_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (auto item = hook_event_line(it->path(), now)) items.push_back(std::move(*item));
    // Sorts by the first value, largest first; the stable sort keeps listing order for equal
    // values.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out = "\n== Agents' latest hook events ==\n";
    if (items.empty()) return out + "none\n";
    // At most kHookEventLines lines are printed, the newest first.
    for (std::size_t i = 0; i < items.size() && i < kHookEventLines; ++i) out += items[i].second + "\n";
    return out;
}

std::string agents_text() {
    std::string out = kinds_section(launch::installed_report(), found_tmux());
    // unix_millis divided by 1000 gives whole seconds, the unit that ago_text compares with tmux's
    // session_created.
    const std::uint64_t now = platform::unix_millis() / 1000;
    out += sessions_section(run::run_helper(list_panes_command(procs::tmux_command()), kTmuxLimit), now);
    out += hook_events_section(hooks::events_dir(), now);
    return out;
}

}  // namespace report
