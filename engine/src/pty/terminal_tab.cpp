/*
 * Opens a session in a new terminal window by trying terminal programs in order until one starts.
 * terminal_candidates gathers the program named by the PYRVANE_TERMINAL variable, then each name
 * of kTerminals, with no duplicates. terminal_args shapes the arguments by the form in kForms that
 * matches the program's file name, or by kDefaultForm. open_command_in_terminal starts each
 * candidate in turn and hands the first that starts to collection in the background.
 */
#include "pty/terminal_tab.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "hooks/engine_copy.h"
#include "platform/background_child.h"
#include "platform/program_finder.h"
#include "pty/session_alive.h"

namespace pty::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTerminalVariable = "PYRVANE_TERMINAL";

// How a terminal takes its title and the command it is to run.
struct TerminalForm {
    std::string_view name;          // the program's file name
    std::string_view title_flag;    // empty: no title is given
    std::string_view command_flag;  // empty: the command follows the options directly
};

// Matched against the exact file name of the terminal's path, so "/usr/bin/kitty" takes the kitty
// form and any program not listed takes kDefaultForm.
constexpr TerminalForm kForms[] = {
    {"gnome-terminal", "--title", "--"},
    {"xfce4-terminal", "--title", "-x"},
    {"kitty", "--title", ""},
    {"alacritty", "--title", "-e"},
    {"xterm", "-T", "-e"},
    {"konsole", "", "-e"},
};
constexpr TerminalForm kDefaultForm = {"", "", "-e"};  // x-terminal-emulator's, and xterm's convention

bool executable_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> terminal_args(const fs::path& terminal, std::string_view title,
                                       const std::vector<std::string>& command) {
    const std::string file = terminal.filename().string();
    const TerminalForm* form = &kDefaultForm;
    // With no break, the last match wins. The names in kForms are distinct, so at most one
    // matches.
    for (const TerminalForm& f : kForms)
        if (f.name == file) form = &f;
    std::vector<std::string> args;
    if (!form->title_flag.empty()) {
        args.emplace_back(form->title_flag);
        args.emplace_back(title);
    }
    // For example, xterm with title "w" and command {"eng","attach","w"} gives
    // {"-T","w","-e","eng","attach","w"}. kitty gets "--title" "w" and then the command with no
    // flag before it.
    if (!form->command_flag.empty()) args.emplace_back(form->command_flag);
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

std::vector<fs::path> terminal_candidates(const TabOptions& options) {
    std::vector<fs::path> out;
    auto add = [&](const std::optional<fs::path>& p) {
        if (p && std::find(out.begin(), out.end(), *p) == out.end()) out.push_back(*p);
    };
    auto find = [&](std::string_view name) {
        return options.find ? options.find(name) : platform::find_program(name);
    };
    // The env and find of the options replace the environment and the program search when set. A
    // variable that is unset or empty adds nothing.
    const char* chosen = options.env ? options.env(kTerminalVariable) : std::getenv(kTerminalVariable);
    if (chosen && *chosen) {
        const std::string_view value(chosen);
        // A value with a slash is a path and is kept only when it is an executable regular file. A
        // bare name goes through the program search, like the names of kTerminals.
        if (value.find('/') != std::string_view::npos) {
            if (executable_file(value)) add(fs::path(value));
        } else {
            add(find(value));
        }
    }
    for (std::string_view name : kTerminals) add(find(name));
    return out;
}

pv::Status open_in_terminal(std::string_view name) { return open_in_terminal(name, TabOptions{}); }

pv::Status open_in_terminal(std::string_view name, const TabOptions& options) {
    if (!valid_session_name(name)) return pv::Error("invalid session name");
    const fs::path engine = PV_TRY(options.engine ? options.engine() : hooks::stable_engine_path());
    return open_command_in_terminal(name, {engine.string(), "attach", std::string(name)}, options);
}

pv::Status open_command_in_terminal(std::string_view title, const std::vector<std::string>& command,
                                    const TabOptions& options) {
    // Each failed start replaces this error, so the result carries the last program's failure, or
    // this sentence when there was no candidate.
    pv::Error last("no terminal program was found");
    for (const fs::path& terminal : terminal_candidates(options)) {
        auto started =
            platform::BackgroundChild::start(terminal.string(), terminal_args(terminal, title, command));
        if (started.ok()) {
            platform::collect_in_background(std::move(started).value());
            return pv::ok();
        }
        last = std::move(started).error();
    }
    return std::move(last).context("opening a terminal window");
}

}  // namespace pty::host
