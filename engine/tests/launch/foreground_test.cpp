// The checks before typing: every refusal names the agent by its handle, and
// each mismatch of process, program, terminal, session or foreground group is
// caught before anything is typed.
#include "launch/foreground.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The base agent, process and session agree on every point: pid 4242, start time, terminal pts/7
// and program. Each row below changes one thing, so each refusal can be traced to one mismatch.
model::Agent base_agent() {
    model::Agent a;
    a.handle = "claude-1";
    a.pid = 4242;
    a.start_time = 1700000000;
    a.tty = "pts/7";
    a.program_name = "claude";
    a.route.via = model::Route::Tmux{};
    return a;
}

platform::ProcessInfo base_process() {
    platform::ProcessInfo p;
    p.name = "claude";
    p.path = "/usr/bin/claude";
    p.tty = "pts/7";
    p.start = 1700000000;
    // pgrp and fg_pgrp both equal the agent's pid, so in the base case the process leads its
    // terminal's foreground group.
    p.pgrp = 4242;
    p.fg_pgrp = 4242;
    return p;
}

model::Info base_session() {
    model::Info s;
    s.child_pid = 4242;
    s.child_tty = "pts/7";
    s.alive = true;
    return s;
}

// change edits one of the three base values in place. The two want fields hold the exact full_text
// each check must return.
struct Row {
    const char* name;
    std::function<void(model::Agent&, platform::ProcessInfo&, model::Info&)> change;
    std::string want_group;    // check_group; empty: passes
    std::string want_session;  // check_pty_session with ancestors {100, 1}; empty: passes
};

TEST(Foreground, RefusalsNameTheAgent) {
    // fg-8 and fg-9 fail only check_group, because the foreground group is its concern alone,
    // while fg-10 to fg-14 fail only check_pty_session. In fg-4, with no recorded program name and
    // no path, the message falls back to the process name "claude".
    static const Row rows[] = {
        {"fg-1 all in order", [](auto&, auto&, auto&) {}, "", ""},
        {"fg-2 another start", [](auto&, auto& p, auto&) { p.start += 1; },
         "@claude-1 has exited and another process took its place",
         "@claude-1 has exited and another process took its place"},
        {"fg-3 another program", [](auto&, auto& p, auto&) { p.name = "vim", p.path = "/usr/bin/vim"; },
         "@claude-1 is no longer running its agent (the process now runs /usr/bin/vim)",
         "@claude-1 is no longer running its agent (the process now runs /usr/bin/vim)"},
        {"fg-4 no recorded program name",
         [](auto& a, auto& p, auto&) { a.program_name.clear(), p.path.reset(); },
         "@claude-1 is no longer running its agent (the process now runs claude)",
         "@claude-1 is no longer running its agent (the process now runs claude)"},
        {"fg-5 agent without a terminal", [](auto& a, auto&, auto&) { a.tty.reset(); },
         "@claude-1 has no terminal Pyrvane can type into",
         "@claude-1 has no terminal Pyrvane can type into"},
        {"fg-6 process on another terminal", [](auto&, auto& p, auto&) { p.tty = "pts/8"; },
         "@claude-1 is no longer on the terminal Pyrvane saw it in",
         "@claude-1 is no longer on the terminal Pyrvane saw it in"},
        {"fg-7 process without a terminal", [](auto&, auto& p, auto&) { p.tty.reset(); },
         "@claude-1 is no longer on the terminal Pyrvane saw it in",
         "@claude-1 is no longer on the terminal Pyrvane saw it in"},
        {"fg-8 foreground unknown", [](auto&, auto& p, auto&) { p.fg_pgrp = 0; },
         "Pyrvane can't tell what's in the foreground of @claude-1's terminal, so it won't type there", ""},
        {"fg-9 something else in front", [](auto&, auto& p, auto&) { p.fg_pgrp = 5000; },
         "@claude-1 isn't in the foreground of its terminal (suspended, or something else is running there)",
         ""},
        {"fg-10 session ended", [](auto&, auto&, auto& s) { s.alive = false; }, "",
         "@claude-1's session has ended"},
        {"fg-11 session on another console", [](auto&, auto&, auto& s) { s.child_tty = "pts/9"; }, "",
         "@claude-1 isn't on its session's console"},
        {"fg-12 session console unknown", [](auto&, auto&, auto& s) { s.child_tty.reset(); }, "",
         "@claude-1 isn't on its session's console"},
        {"fg-13 session started the agent's shell", [](auto&, auto&, auto& s) { s.child_pid = 100; }, "", ""},
        {"fg-14 session started something else", [](auto&, auto&, auto& s) { s.child_pid = 777; }, "",
         "@claude-1 isn't the program its session started"},
    };
    // These are the ancestor pids passed to check_pty_session. fg-13 shows that a session whose
    // child is 100, an ancestor of the agent, still passes, while 777 in fg-14 is refused.
    const std::uint32_t ancestors[] = {100, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model::Agent agent = base_agent();
        platform::ProcessInfo process = base_process();
        model::Info session = base_session();
        row.change(agent, process, session);
        const auto group = launch::check_group(agent, process);
        // A passing check maps to "", so a pass and a refusal compare in a single EXPECT.
        EXPECT_EQ(group.ok() ? "" : group.error().full_text(), row.want_group);
        const auto pty = launch::check_pty_session(agent, process, session, ancestors);
        EXPECT_EQ(pty.ok() ? "" : pty.error().full_text(), row.want_session);
    }
}

// A Terminal route naming /dev/pts/7 matches the process's tty pts/7 and passes. An Iterm route
// naming pts/3 is refused with the tab-changed sentence.
TEST(Foreground, TerminalTabMustMatch) {
    model::Agent agent = base_agent();
    agent.route.via = model::Route::Terminal{"/dev/pts/7"};
    EXPECT_TRUE(launch::check_group(agent, base_process()).ok());
    agent.route.via = model::Route::Iterm{"/dev/pts/3"};
    const auto changed = launch::check_group(agent, base_process());
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().full_text(), "@claude-1's terminal tab changed");
}

// check_foreground looks the process up by pid itself. When no process has that pid, the refusal
// is a plain "has exited", without the wording about another process taking its place.
TEST(Foreground, GoneProcessHasExited) {
    model::Agent agent = base_agent();
    agent.pid = 0x7ffffff0;  // above any pid the kernel hands out
    const auto gone = launch::check_foreground(agent);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().full_text(), "@claude-1 has exited");
}

}  // namespace
