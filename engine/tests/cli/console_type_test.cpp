// The console-type subcommand: its words and refusals before the attach, and
// the attach itself, which ends with "couldn't reach the agent's console"
// because a Linux program cannot write another program's terminal input.
// Run as the real engine program, and through the serving side's runner.
#include "launch/console_type.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process_info.h"
#include "run/run_helper.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

TEST(ConsoleType, WordsRefusalsAndExitCodes) {
    const auto self = platform::process_info(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self.has_value());
    const std::string pid = std::to_string(::getpid());
    const std::string start = std::to_string(self->start);
    struct Row {
        const char* name;
        std::vector<std::string> args;  // after "console-type"
        std::string want;               // standard error
    };
    const Row rows[] = {
        {"ct-1.1 no mode", {pid, start, "codex"}, "Error: nothing to type\n"},
        {"ct-1.2 a key of two characters", {pid, start, "", "key", "ab"}, "Error: nothing to type\n"},
        {"ct-1.3 enter is no key here", {pid, start, "", "key", "enter"}, "Error: nothing to type\n"},
        {"ct-1.4 an empty key", {pid, start, "", "key"}, "Error: nothing to type\n"},
        {"ct-1.5 another mode", {pid, start, "", "paste", "x"}, "Error: nothing to type\n"},
        {"ct-1.6 no such process", {"0", start, "", "text", "hi"}, "Error: the agent has exited\n"},
        {"ct-1.7 another start", {pid, "12", "", "text", "hi"}, "Error: the agent has exited\n"},
        {"ct-1.8 a start that does not read", {pid, "1x", "", "text", "hi"}, "Error: the agent has exited\n"},
        {"ct-1.9 the attach", {pid, start, "", "text", "hi"}, "Error: couldn't reach the agent's console\n"},
        {"ct-1.10 plus signs and an empty text",
         {"+" + pid, "+" + start, "codex", "text"},
         "Error: couldn't reach the agent's console\n"},
        {"ct-1.11 one key of one character",
         {pid, start, "", "key", "é"},
         "Error: couldn't reach the agent's console\n"},
        {"ct-1.12 the tab key",
         {pid, start, "", "key", "tab"},
         "Error: couldn't reach the agent's console\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        run::Command cmd;
        cmd.program = PV_ENGINE_BIN;
        cmd.args = {"console-type"};
        cmd.args.insert(cmd.args.end(), row.args.begin(), row.args.end());
        auto out = run::run_helper(cmd, 10s);
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        EXPECT_EQ(out->status, 1u);
        EXPECT_EQ(out->stderr, row.want);
        EXPECT_EQ(out->stdout, "");
    }
}

TEST(ConsoleType, ServingSideReportsAPlainError) {
    model::Agent agent;
    agent.handle = "codex-1";
    agent.kind = model::AgentKind::Codex;
    agent.pid = static_cast<std::uint32_t>(::getpid());
    agent.start_time = platform::process_info(agent.pid)->start;
    EXPECT_EQ(launch::console_type_args(agent, "key", "tab"),
              (std::vector<std::string>{"console-type", std::to_string(agent.pid),
                                        std::to_string(agent.start_time), "codex", "key", "tab"}));
    auto typed = launch::console_type(PV_ENGINE_BIN, agent, "text", "hello");
    ASSERT_FALSE(typed.ok());
    EXPECT_FALSE(typed.is_uncertain());
    EXPECT_EQ(typed.error().full_text(), "Error: couldn't reach the agent's console");

    // a helper that prints nothing and fails
    auto silent = launch::console_type("/bin/false", agent, "text", "hello");
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error().full_text(), "couldn't type into the agent's console");

    // exit code 3: some input may have gone in, and the sentence is the
    // helper's standard error
    testing_support::TempDir dir;
    const auto helper =
        dir.write("helper", "#!/bin/sh\necho 'the text went in but Enter didn'\\''t' >&2\nexit 3\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    auto partial = launch::console_type(helper.string(), agent, "text", "hello");
    ASSERT_FALSE(partial.ok());
    EXPECT_TRUE(partial.is_uncertain());
    EXPECT_EQ(partial.error().full_text(), "the text went in but Enter didn't");
}

}  // namespace
