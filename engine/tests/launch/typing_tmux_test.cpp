// Typing into an agent in a tmux pane: a private tmux server (its own -L
// socket, ended in teardown) runs the tty probe, which reports every line it
// gets, control bytes as "<xx>".
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launch/focus.h"
#include "launch/tmux.h"
#include "launch/typing.h"
#include "platform/process_info.h"
#include "procs/tmux_panes.h"
#include "run/run_helper.h"
#include "support/env_var.h"

using namespace std::chrono_literals;

namespace {

procs::ProcEntry entry(std::uint32_t pid, std::string name, std::vector<std::string> cmd) {
    procs::ProcEntry e;
    e.pid = pid;
    e.name = std::move(name);
    e.cmd = std::move(cmd);
    return e;
}

class TmuxTyping : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;  // a fresh server per test: a killed one may still hold its socket
        socket_ = "pv-typing-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        auto started = tmux(
            {"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "120", "-y", "30", PV_TTY_PROBE_BIN});
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        ASSERT_EQ(started->status, 0u) << started->stderr;
        auto facts = tmux({"display-message", "-p", "-t", "t", "#{pane_pid} #{pane_id} #{pane_tty}"});
        ASSERT_TRUE(facts.ok() && facts->status == 0);
        std::istringstream in(facts->stdout);
        std::string tty;
        in >> agent_.pid >> pane_.pane_id >> tty;
        pane_.socket = socket_;
        pane_.target = "t:0.0";
        ASSERT_TRUE(wait_for("probe-ready"));
        const auto process = platform::process_info(agent_.pid);
        ASSERT_TRUE(process.has_value());
        agent_.handle = "claude-2";
        agent_.start_time = process->start;
        agent_.program_name = process->name;
        agent_.tty = tty.substr(5);  // without "/dev/"
        agent_.route.via = model::Route::Tmux{};
        agent_.tmux = pane_;
    }
    void TearDown() override { (void)tmux({"kill-server"}); }

    pv::Result<run::HelperOutput> tmux(std::vector<std::string> args) {
        run::Command cmd;
        cmd.program = "tmux";
        cmd.args = {"-L", socket_};
        cmd.args.insert(cmd.args.end(), args.begin(), args.end());
        return run::run_helper(cmd, 5s);
    }

    std::string screen() {
        auto out = tmux({"capture-pane", "-p", "-t", pane_.pane_id});
        return out.ok() ? out->stdout : std::string();
    }

    bool wait_for(const std::string& text) {
        for (int i = 0; i < 250; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string socket_;
    model::TmuxPane pane_;
    model::Agent agent_;
};

TEST_F(TmuxTyping, LiteralTextThenEnter) {
    // tmux-1.1 key names in the text stay text; line ends become spaces and
    // only the final Enter submits
    auto typed = launch::type_text(agent_, "say Enter\r\nC-c");
    ASSERT_TRUE(typed.ok()) << typed.error().full_text();
    EXPECT_TRUE(wait_for("got:say Enter  C-c")) << screen();

    // tmux-1.2 single keys: no Enter of their own
    ASSERT_TRUE(launch::press_key(agent_, model::Key::tab()).ok());
    ASSERT_TRUE(launch::press_key(agent_, model::Key::escape()).ok());
    ASSERT_TRUE(launch::press_key(agent_, model::Key::character(U'é')).ok());
    ASSERT_TRUE(launch::type_text(agent_, "2").ok());
    EXPECT_TRUE(wait_for("got:<09><1b>é2")) << screen();

    // tmux-1.3 a trailing ";" is no command separator here: the key and
    // the text's last character arrive
    ASSERT_TRUE(launch::press_key(agent_, model::Key::character(U';')).ok());
    ASSERT_TRUE(launch::type_text(agent_, "a\\;b;").ok());
    EXPECT_TRUE(wait_for("got:;a\\;b;")) << screen();
}

TEST_F(TmuxTyping, RefusalsNameTheAgent) {
    struct Row {
        const char* name;
        void (*change)(model::Agent&);
        const char* want;
    };
    static const Row rows[] = {
        {"tmux-2.1 pane shows another terminal", [](model::Agent& a) { a.tmux->pane_id = "%999"; },
         "@claude-2's tmux pane changed"},
        {"tmux-2.2 no pane", [](model::Agent& a) { a.tmux.reset(); }, "agent is not in tmux"},
        {"tmux-2.3 another start", [](model::Agent& a) { a.start_time -= 5; },
         "@claude-2 has exited and another process took its place"},
        {"tmux-2.4 another program", [](model::Agent& a) { a.program_name = "codex"; }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model::Agent agent = agent_;
        row.change(agent);
        auto typed = launch::type_text(agent, "nope");
        ASSERT_FALSE(typed.ok());
        EXPECT_FALSE(typed.is_uncertain());
        if (*row.want)
            EXPECT_EQ(typed.error().full_text(), row.want);
        else
            EXPECT_EQ(typed.error().full_text().rfind("@claude-2 is no longer running its agent", 0), 0u);
    }
    // the pane check catches a pane whose terminal changed
    model::Agent moved = agent_;
    moved.tty = "pts/999";
    auto changed = launch::tmux_pane_tty(moved, *moved.tmux);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().full_text(), "@claude-2's tmux pane changed");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(screen().find("nope"), std::string::npos) << screen();
}

TEST_F(TmuxTyping, Focus) {
    // focus-1 a pane shown in a terminal: its window and pane are selected
    auto split = tmux({"split-window", "-d", "-t", "t", "sleep", "30"});
    ASSERT_TRUE(split.ok() && split->status == 0);
    ASSERT_TRUE(tmux({"select-pane", "-t", "t:0.1"}).ok());
    model::Agent shown = agent_;
    shown.host = model::HostApp{"xterm", 1, "", std::nullopt, std::nullopt};
    auto focused = launch::focus_agent(shown);
    ASSERT_TRUE(focused.ok()) << focused.error().full_text();
    auto active = tmux({"display-message", "-p", "-t", "t", "#{pane_id}"});
    ASSERT_TRUE(active.ok());
    EXPECT_EQ(active->stdout, pane_.pane_id + "\n");

    // focus-2 no pane; no terminal shows the session: a new terminal
    // attaches to it, and one that cannot start is the failure
    model::Agent no_pane = shown;
    no_pane.tmux.reset();
    EXPECT_EQ(launch::focus_agent(no_pane).error().full_text(), "agent is not in tmux");
    const std::string record =
        "/tmp/pv-focus-record-" + std::to_string(::getpid()) + "-" + pane_.pane_id.substr(1);
    ::unlink(record.c_str());
    {
        testing_support::ScopedEnv terminal("PYRVANE_TERMINAL", std::string(PV_ARG_RECORDER_BIN));
        testing_support::ScopedEnv file("PV_RECORD_FILE", record);
        auto opened = launch::focus_agent(agent_);
        ASSERT_TRUE(opened.ok()) << opened.error().full_text();
        std::string args;
        for (auto until = std::chrono::steady_clock::now() + 20s;
             args.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
            std::ifstream in(record);
            std::stringstream text;
            text << in.rdbuf();
            args = text.str();
        }
        EXPECT_NE(args.find("-L\n" + socket_ + "\nattach-session\n-t\nt:0.0\n"), std::string::npos) << args;
        ::unlink(record.c_str());
    }
    const auto attach = launch::tmux_attach_command(pane_);
    ASSERT_EQ(attach.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(attach.begin() + 1, attach.end()),
              (std::vector<std::string>{"-L", socket_, "attach-session", "-t", "t:0.0"}));

    // focus-3 the maker's canvas node needs nothing here
    model::Agent canvas = agent_;
    canvas.route.via = model::Route::Vesmark{"c", "n"};
    EXPECT_TRUE(launch::focus_agent(canvas).ok());
}

// A pane is attached in a new terminal only while tmux still has its
// session: otherwise tmux's own text is the failure and no terminal starts.
TEST_F(TmuxTyping, AttachChecksTheSessionFirst) {
    const std::string record = "/tmp/pv-attach-record-" + std::to_string(::getpid());
    ::unlink(record.c_str());
    testing_support::ScopedEnv terminal("PYRVANE_TERMINAL", std::string(PV_ARG_RECORDER_BIN));
    testing_support::ScopedEnv file("PV_RECORD_FILE", record);
    model::Agent other_session = agent_;
    other_session.tmux->target = "gone:0.0";
    auto missing = launch::attach_tmux_pane(other_session);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().full_text(), "tmux has-session failed: can't find session: gone");

    ASSERT_TRUE(tmux({"kill-server"}).ok());
    auto gone = launch::attach_tmux_pane(agent_);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().full_text().rfind("tmux has-session failed: ", 0), 0u) << gone.error().full_text();
    // tmux's own words: "no server running on ...", or "server exited
    // unexpectedly" while the killed server is still going away.
    EXPECT_GT(gone.error().full_text().size(), std::string_view("tmux has-session failed: ").size());
    EXPECT_FALSE(std::filesystem::exists(record));  // no terminal was started
}

TEST_F(TmuxTyping, ScanListsPanes) {
    // panes-1 a server found in the process table lists its pane on the
    // agent's terminal, with the server's socket
    procs::ProcTable table;
    table[1] = entry(1, "tmux: server", {"tmux", "-L", socket_, "new-session"});
    const auto lists = procs::tmux_panes(table);
    const auto pane = lists.panes.find(*agent_.tty);
    ASSERT_NE(pane, lists.panes.end());
    EXPECT_EQ(pane->second, pane_);
    EXPECT_TRUE(lists.clients.empty());  // nothing attached
}

TEST(TmuxPanes, ServersAndLines) {
    procs::ProcTable table;
    table[10] = entry(10, "tmux: server", {"tmux", "-L", "work"});
    table[11] = entry(11, "tmux", {"tmux", "attach"});
    table[12] = entry(12, "x", {"/usr/bin/tmux", "-S", "/tmp/s", "-L"});
    table[13] = entry(13, "tmux", {"tmux", "-L"});
    table[14] = entry(14, "bash", {"bash"});
    EXPECT_EQ(procs::tmux_servers(table),
              (std::vector<std::optional<std::string>>{"work", std::nullopt, "/tmp/s"}));

    procs::TmuxLists lists;
    procs::read_tmux_panes(
        "/dev/ttys004\t%1\tmain:0.0\r\n/dev/pts/5\t%2\n/dev/pts/6\t%3\ta:1.2\textra\n"
        "pts/7\t%4\tb:0.1\npts/7\t%5\tb:0.2",
        std::string("work"), lists);
    ASSERT_EQ(lists.panes.size(), 2u);
    EXPECT_EQ(lists.panes.at("ttys004"), (model::TmuxPane{std::string("work"), "main:0.0", "%1"}));
    EXPECT_EQ(lists.panes.at("pts/7").pane_id, "%5");  // the later pane wins
    procs::read_tmux_clients("+123\tmain\nabc\tx\n99999999999\ty\n456\tsession\twith tab\nnotab\n",
                             std::nullopt, lists);
    ASSERT_EQ(lists.clients.size(), 2u);
    EXPECT_EQ(lists.clients.at({std::nullopt, "main"}), 123u);
    EXPECT_EQ(lists.clients.at({std::nullopt, "session\twith tab"}), 456u);
}

TEST(TmuxCommand, LocaleAndSocket) {
    struct Row {
        const char* name;
        const char *lc_all, *lc_ctype, *lang;
        std::vector<platform::EnvChange> want;
    };
    const Row rows[] = {
        {"tmux-3.1 UTF-8 LANG", nullptr, nullptr, "en_US.UTF-8", {}},
        {"tmux-3.2 plain C in LC_ALL", "C", nullptr, "en_US.UTF-8", {{"LC_ALL", "C.UTF-8"}}},
        {"tmux-3.3 plain LANG", nullptr, "", "C", {{"LC_CTYPE", "C.UTF-8"}}},
        {"tmux-3.4 nothing set", nullptr, nullptr, nullptr, {{"LC_CTYPE", "C.UTF-8"}}},
        {"tmux-3.5 utf8 without dash", nullptr, "en_US.utf8", nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cmd = procs::tmux_command(row.lc_all, row.lc_ctype, row.lang);
        ASSERT_EQ(cmd.env.size(), row.want.size());
        for (std::size_t i = 0; i < row.want.size(); ++i) {
            EXPECT_EQ(cmd.env[i].name, row.want[i].name);
            EXPECT_EQ(cmd.env[i].value, row.want[i].value);
        }
    }
    EXPECT_EQ(procs::tmux_socket_args(std::string("/tmp/s")).args,
              (std::vector<std::string>{"-S", "/tmp/s"}));
    EXPECT_EQ(procs::tmux_socket_args(std::string("work")).args, (std::vector<std::string>{"-L", "work"}));
    EXPECT_TRUE(procs::tmux_socket_args(std::nullopt).args.empty());
}

}  // namespace
