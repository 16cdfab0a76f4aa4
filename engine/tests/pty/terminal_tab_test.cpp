// Terminal tabs: which terminal is chosen, the arguments each kind takes, and
// fake terminals on a private search path that record the arguments they were
// started with.
#include "pty/terminal_tab.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>

#include "common/whole_file.h"
#include "platform/program_finder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

namespace {

const std::vector<std::string> kCommand = {"/e/pyrvane-engine", "attach", "t1"};

// A folder of fake terminals, searched by a finder of its own, and the
// variables the tab reads.
class FakeTerminals {
public:
    FakeTerminals() {
        vars_["PATH"] = (dir_.path() / "bin").string();
        vars_["HOME"] = dir_.path().string();
        fs::create_directories(dir_.path() / "bin");
    }

    // A terminal that writes its arguments, one a line, to <bin>/<name>.args.
    fs::path add(const std::string& name, const std::string& script = "") {
        const fs::path file = dir_.path() / "bin" / name;
        std::ofstream(file)
            << (script.empty()
                    ? "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                      "mv \"$0.args.tmp\" \"$0.args\"\n"
                    : script);
        ::chmod(file.c_str(), 0755);
        return file;
    }

    void set(const std::string& name, const std::string& value) { vars_[name] = value; }

    pty::host::TabOptions options() {
        pty::host::TabOptions options;
        options.engine = []() -> pv::Result<fs::path> { return fs::path(kCommand[0]); };
        finder_ = std::make_shared<platform::ProgramFinder>(
            platform::FinderSources{[this](const char* name) -> const char* {
                                        auto it = vars_.find(name);
                                        return it == vars_.end() ? nullptr : it->second.c_str();
                                    },
                                    [] { return std::chrono::steady_clock::now(); }});
        options.find = [finder = finder_](std::string_view name) { return finder->find(name); };
        options.env = [this](const char* name) -> const char* {
            auto it = vars_.find(name);
            return it == vars_.end() ? nullptr : it->second.c_str();
        };
        return options;
    }

    // The arguments terminal `name` was started with; waits for them.
    std::vector<std::string> args_of(const std::string& name) {
        const fs::path file = dir_.path() / "bin" / (name + ".args");
        for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
        std::vector<std::string> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    fs::path bin() const { return dir_.path() / "bin"; }

private:
    TempDir dir_;
    std::map<std::string, std::string> vars_;
    std::shared_ptr<platform::ProgramFinder> finder_;
};

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(TerminalTab, ArgumentsOfEachTerminal) {
    struct Row {
        const char* name;
        const char* terminal;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"tab-1.1", "/usr/bin/x-terminal-emulator", joined({"-e"}, kCommand)},
        {"tab-1.2", "/usr/bin/gnome-terminal", joined({"--title", "t1", "--"}, kCommand)},
        {"tab-1.3", "/usr/bin/konsole", joined({"-e"}, kCommand)},
        {"tab-1.4", "/usr/bin/xfce4-terminal", joined({"--title", "t1", "-x"}, kCommand)},
        {"tab-1.5", "/usr/bin/kitty", joined({"--title", "t1"}, kCommand)},
        {"tab-1.6", "/usr/bin/alacritty", joined({"--title", "t1", "-e"}, kCommand)},
        {"tab-1.7", "/usr/bin/xterm", joined({"-T", "t1", "-e"}, kCommand)},
        {"tab-1.8 an unknown terminal takes -e", "/opt/bin/myterm", joined({"-e"}, kCommand)},
        {"tab-1.9 the file name decides, not the folder", "/opt/kitty/xterm",
         joined({"-T", "t1", "-e"}, kCommand)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pty::host::terminal_args(row.terminal, "t1", kCommand), row.want);
    }
}

TEST(TerminalTab, ChoosesTheTerminal) {
    FakeTerminals t;
    // tab-2.1 none at all
    EXPECT_TRUE(pty::host::terminal_candidates(t.options()).empty());

    // tab-2.2 the list's order, not the folder's
    const fs::path xterm = t.add("xterm");
    const fs::path konsole = t.add("konsole");
    EXPECT_EQ(pty::host::terminal_candidates(t.options()), (std::vector<fs::path>{konsole, xterm}));

    // tab-2.3 PYRVANE_TERMINAL by name comes first, and only once
    t.set("PYRVANE_TERMINAL", "xterm");
    EXPECT_EQ(pty::host::terminal_candidates(t.options()), (std::vector<fs::path>{xterm, konsole}));

    // tab-2.4 by path
    TempDir other;
    const fs::path mine = other.write("myterm", "#!/bin/sh\n");
    ::chmod(mine.c_str(), 0755);
    t.set("PYRVANE_TERMINAL", mine.string());
    EXPECT_EQ(pty::host::terminal_candidates(t.options()), (std::vector<fs::path>{mine, konsole, xterm}));

    // tab-2.5 a value that names nothing startable is passed over
    ::chmod(mine.c_str(), 0644);
    EXPECT_EQ(pty::host::terminal_candidates(t.options()), (std::vector<fs::path>{konsole, xterm}));
    t.set("PYRVANE_TERMINAL", "no-such-terminal");
    EXPECT_EQ(pty::host::terminal_candidates(t.options()), (std::vector<fs::path>{konsole, xterm}));
}

TEST(TerminalTab, OpensTheTerminalWithTheAttachCommand) {
    FakeTerminals t;
    t.add("xterm");
    ASSERT_TRUE(pty::host::open_in_terminal("t1", t.options()).ok());
    EXPECT_EQ(t.args_of("xterm"), joined({"-T", "t1", "-e"}, kCommand));

    // The one PYRVANE_TERMINAL names, in its own form.
    t.add("gnome-terminal");
    t.set("PYRVANE_TERMINAL", "gnome-terminal");
    ASSERT_TRUE(pty::host::open_in_terminal("t1", t.options()).ok());
    EXPECT_EQ(t.args_of("gnome-terminal"), joined({"--title", "t1", "--"}, kCommand));

    // A terminal that cannot be started is passed over for the next.
    t.add("gnome-terminal", "#!/nonexistent/interpreter\n");
    fs::remove(t.bin() / "xterm.args");
    ASSERT_TRUE(pty::host::open_in_terminal("t1", t.options()).ok());
    EXPECT_EQ(t.args_of("xterm"), joined({"-T", "t1", "-e"}, kCommand));
}

TEST(TerminalTab, Failures) {
    FakeTerminals t;
    // tab-3.1 the name is checked before the engine is even looked for
    auto options = t.options();
    bool asked = false;
    options.engine = [&]() -> pv::Result<fs::path> {
        asked = true;
        return fs::path("/e/pyrvane-engine");
    };
    EXPECT_EQ(pty::host::open_in_terminal("a b", options).error().full_text(), "invalid session name");
    EXPECT_FALSE(asked);

    // tab-3.2 no terminal
    EXPECT_EQ(pty::host::open_in_terminal("t1", t.options()).error().full_text(),
              "opening a terminal window: no terminal program was found");

    // tab-3.3 the only terminal cannot be started: its system error
    t.add("xterm", "#!/nonexistent/interpreter\n");
    EXPECT_EQ(pty::host::open_in_terminal("t1", t.options()).error().full_text(),
              "opening a terminal window: No such file or directory");

    // tab-3.4 no engine program
    options = t.options();
    options.engine = []() -> pv::Result<fs::path> {
        return pv::Error("cannot find the running engine program");
    };
    EXPECT_EQ(pty::host::open_in_terminal("t1", options).error().full_text(),
              "cannot find the running engine program");
}

}  // namespace
