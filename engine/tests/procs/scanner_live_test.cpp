// The session scanner over the real /proc, with fake agents that this test
// starts: real processes with an agent's command line, on a terminal of their
// own or on none. Other processes of the machine may be agents too, so every
// check is about the test's own pids.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "procs/scanner.h"
#include "support/fake_agents.h"
#include "support/scan_env.h"

namespace {

namespace fs = std::filesystem;
using model::Agent;
using model::AgentKind;
using model::SessionMatch;
using testing_support::FakeAgents;

// Builds one transcript line holding an assistant message. The text is pasted into the JSON
// without escaping, so callers pass plain words only.
std::string agent_line(const std::string& text) {
    return R"({"type":"assistant","timestamp":"2026-01-02T03:04:05.678Z","message":{"content":[{"type":"text","text":")" +
           text + "\"}]}}\n";
}

// The records of `pids`, in list order, and nothing of other processes.
std::vector<Agent> ours(const std::vector<Agent>& all, const std::vector<pid_t>& pids) {
    // Keeps the scanner's order and filters by pid, so the order checks below test the scanner and
    // not this helper.
    std::vector<Agent> out;
    for (const Agent& a : all)
        if (std::find(pids.begin(), pids.end(), static_cast<pid_t>(a.pid)) != pids.end()) out.push_back(a);
    return out;
}

std::vector<pid_t> pids_of(const std::vector<Agent>& agents) {
    std::vector<pid_t> out;
    for (const Agent& a : agents) out.push_back(static_cast<pid_t>(a.pid));
    return out;
}

class LiveScan : public ::testing::Test {
protected:
    // EXPECT_GT does not stop the test, so a failed start still returns its pid; later checks then
    // fail on it.
    pid_t start(std::vector<std::string> argv, const fs::path& cwd, bool tty = true) {
        const pid_t pid = agents_.start({std::move(argv), cwd, tty});
        EXPECT_GT(pid, 0);
        return pid;
    }

    testing_support::ScanEnv env_;
    FakeAgents agents_;  // after env_: the agents end before their folders go
};

// The listed agents are claude processes first and codex ones after, each group by ascending pid.
// A claude inside another claude is not listed again, but one started by codex is. Processes
// without a terminal and ones whose first argument is not an agent's name are left out.
TEST_F(LiveScan, KindsInOrderAndWrappersOnce) {
    const fs::path folder = env_.folder("app");
    const pid_t codex = start({"codex"}, folder);
    const pid_t claude_a = start({"claude"}, folder);
    const pid_t claude_b = start({"claude", "--model", "x"}, folder);
    const pid_t wrapper = start({"claude"}, folder);
    const pid_t wrapped = agents_.spawn(wrapper, {"claude"});
    const pid_t codex_host = start({"codex"}, folder);
    const pid_t claude_of_codex = agents_.spawn(codex_host, {"claude"});
    const pid_t no_terminal = start({"claude"}, folder, false);
    const pid_t not_an_agent = start({"helper", "claude"}, folder);
    ASSERT_GT(wrapped, 0);
    ASSERT_GT(claude_of_codex, 0);

    procs::Scanner scanner;
    const std::vector<pid_t> all = {codex,      claude_a,        claude_b,    wrapper,     wrapped,
                                    codex_host, claude_of_codex, no_terminal, not_an_agent};
    const std::vector<Agent> found = ours(scanner.scan(), all);

    // wrapped is absent from the claude group, and no_terminal and not_an_agent are absent from
    // both.
    std::vector<pid_t> claude = {claude_a, claude_b, wrapper, claude_of_codex};
    std::vector<pid_t> codexes = {codex, codex_host};
    std::sort(claude.begin(), claude.end());
    std::sort(codexes.begin(), codexes.end());
    std::vector<pid_t> expected = claude;
    expected.insert(expected.end(), codexes.begin(), codexes.end());
    EXPECT_EQ(pids_of(found), expected);

    for (const Agent& a : found) {
        SCOPED_TRACE(a.pid);
        const bool of_codex = static_cast<pid_t>(a.pid) == claude_of_codex;
        EXPECT_EQ(a.kind,
                  std::find(codexes.begin(), codexes.end(), static_cast<pid_t>(a.pid)) != codexes.end()
                      ? AgentKind::Codex
                      : AgentKind::Claude);
        // The claude started by codex_host has no terminal recorded of its own here, so its
        // terminal is expected to be its host's.
        EXPECT_EQ(a.tty, agents_.tty(of_codex ? codex_host : static_cast<pid_t>(a.pid)));
        EXPECT_EQ(a.cwd, folder.string());
        EXPECT_EQ(a.project, "app");
        EXPECT_TRUE(a.live);
        // The program name comes from the running executable, the fake agent binary, not from
        // argv[0].
        EXPECT_EQ(a.program_name, "pv_fake_agent");
        EXPECT_EQ(a.session_match, SessionMatch::None);
        // Ids are kind word, pid and start time joined by colons, so a reused pid with a new start
        // gets a new id.
        EXPECT_EQ(a.id, std::string(model::word(a.kind)) + ":" + std::to_string(a.pid) + ":" +
                            std::to_string(a.start_time));
    }
    // first_child records the wrapped claude under its wrapper's pid.
    EXPECT_EQ(scanner.first_child.at(static_cast<std::uint32_t>(wrapper)),
              static_cast<std::uint32_t>(wrapped));
}

// A process without a terminal is left out until a session file in the profile names its pid with
// a desktop entrypoint. The same scanner picks the files up at its next scan, and each entrypoint
// gives its own source text, whatever the process's name.
TEST_F(LiveScan, WithoutTerminalOnlyWhenTheDesktopAppHostsIt) {
    const fs::path folder = env_.folder("desk");
    const pid_t claude = start({"claude"}, folder, false);
    const pid_t helper = start({"helper"}, folder, false);
    procs::Scanner scanner;
    EXPECT_EQ(ours(scanner.scan(), {claude, helper}).size(), 0u);

    env_.profile().write(".claude/sessions/a.json",
                         R"({"pid":)" + std::to_string(claude) + R"(,"entrypoint":"claude-desktop"})");
    env_.profile().write(".claude/sessions/b.json",
                         R"({"pid":)" + std::to_string(helper) + R"(,"entrypoint":"remote_cowork"})");
    const std::vector<Agent> found = ours(scanner.scan(), {claude, helper});
    ASSERT_EQ(found.size(), 2u);
    for (const Agent& a : found) {
        SCOPED_TRACE(a.pid);
        EXPECT_EQ(a.kind, AgentKind::Claude);
        EXPECT_EQ(a.tty, std::nullopt);
        EXPECT_EQ(a.source, static_cast<pid_t>(a.pid) == claude ? "Claude Desktop" : "Cowork");
    }
}

// The --session-id finds its transcript even in another project's folder, which makes that match
// exact. A folder with one transcript and one agent gives a guess. A folder with two agents and
// two transcripts gives no match for either.
TEST_F(LiveScan, SessionsExactGuessedAndAmbiguous) {
    const std::string id = "4f1c2a3b-5d6e-4f70-8192-a3b4c5d6e7f8";
    const fs::path own = env_.folder("own");
    const fs::path shared = env_.folder("shared");
    const fs::path alone = env_.folder("alone");
    // The transcript of the exact one lies in another project's folder: the id finds it.
    env_.claude_transcript("/elsewhere", id, agent_line("Exact answer."));
    env_.claude_transcript(shared.string(), "one", agent_line("first"));
    env_.claude_transcript(shared.string(), "two", agent_line("second"));
    env_.claude_transcript(alone.string(), "three", agent_line("Guessed answer."));
    const pid_t exact = start({"claude", "--session-id", id}, own);
    const pid_t shared_a = start({"claude"}, shared);
    const pid_t shared_b = start({"claude"}, shared);
    const pid_t guessed = start({"claude"}, alone);

    procs::Scanner scanner;
    const std::vector<Agent> found = ours(scanner.scan(), {exact, shared_a, shared_b, guessed});
    ASSERT_EQ(found.size(), 4u);
    for (const Agent& a : found) {
        SCOPED_TRACE(a.pid);
        const pid_t pid = static_cast<pid_t>(a.pid);
        if (pid == exact) {
            EXPECT_EQ(a.session_match, SessionMatch::Exact);
            EXPECT_EQ(a.last_message, "Exact answer.");
            // The transcript's last line is an assistant message, which reads as waiting for the
            // user.
            EXPECT_EQ(a.state, model::AgentState::Waiting);
        } else if (pid == guessed) {
            EXPECT_EQ(a.session_match, SessionMatch::Guessed);
            EXPECT_EQ(a.last_message, "Guessed answer.");
        } else {
            EXPECT_EQ(a.session_match, SessionMatch::Ambiguous);
            EXPECT_EQ(a.state, model::AgentState::Unknown);
            // Ambiguous agents carry no state or message, since either transcript could be theirs.
            EXPECT_EQ(a.last_message, std::nullopt);
        }
    }
}

TEST_F(LiveScan, SeparatorAtTheEndOfTheFolderDropped) {
    // The only way a real working folder ends in a separator: a folder whose
    // name ends in a backslash, which the agents' folder rule treats as one.
    const fs::path folder = env_.folder("work\\");
    const pid_t agent = start({"codex"}, folder);
    procs::Scanner scanner;
    const std::vector<Agent> found = ours(scanner.scan(), {agent});
    ASSERT_EQ(found.size(), 1u);
    const std::string text = folder.string();
    // The folder's last character, the backslash, is dropped from the working folder, and the
    // project name is taken from what remains.
    EXPECT_EQ(found[0].cwd, text.substr(0, text.size() - 1));
    EXPECT_EQ(found[0].project, "work");
}

}  // namespace
