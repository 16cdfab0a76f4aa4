// The prompt check before an answer's keys are pressed: the hook events of
// the agent's process first, then the Claude Code transcript for "t-" ids.
#include "computer/prompt_open.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// Builds a claude permission question that needs input; only the ancestor pids, prompt id and time
// differ between the events below.
model::HookEvent event(std::vector<std::uint32_t> ancestors, std::string prompt_id, std::uint64_t at) {
    model::HookEvent e;
    e.source = "claude";
    e.state = model::AgentState::NeedsInput;
    e.question = "Run it?";
    e.question_kind = model::QuestionKind::Permission;
    e.prompt_id = std::move(prompt_id);
    e.ancestors = std::move(ancestors);
    e.at = at;
    return e;
}

TEST(PromptOpen, HookEventsThenTranscript) {
    testing_support::TempDir dir;
    // The transcript's last entry is an ExitPlanMode tool use with id p1, which the rows address
    // as "t-p1".
    const auto transcript = dir.write(
        "s.jsonl",
        R"({"type":"assistant","timestamp":"2026-01-02T03:04:05Z","message":{"role":"assistant","content":[{"type":"tool_use","id":"p1","name":"ExitPlanMode","input":{}}]}})"
        "\n");
    model::Agent agent;
    agent.pid = 500;
    agent.transcript_path = transcript;
    // The first two events have the agent's pid 500 among their ancestors, and h-new at 20 is
    // newer than h-old at 10; h-other's ancestors lack 500.
    const std::vector<model::HookEvent> live = {event({500, 1}, "h-old", 10), event({500, 1}, "h-new", 20),
                                                event({900}, "h-other", 30)};
    struct Row {
        const char* name;
        const char* prompt;
        bool with_transcript;
        bool want;
    };
    static const Row rows[] = {
        {"prompt-1.1 the newest event's prompt", "h-new", true, true},
        {"prompt-1.2 an older event's prompt", "h-old", true, false},
        {"prompt-1.3 another process's prompt", "h-other", true, false},
        {"prompt-1.4 a transcript prompt still open", "t-p1", true, true},
        {"prompt-1.5 a transcript prompt without a transcript", "t-p1", false, false},
        {"prompt-1.6 a transcript prompt that moved on", "t-p0", true, false},
        {"prompt-1.7 the transcript's id without its prefix", "p1", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on a copy, so dropping the transcript for row 1.5 does not carry over to
        // the rows after it.
        model::Agent a = agent;
        if (!row.with_transcript) a.transcript_path.reset();
        EXPECT_EQ(computer::prompt_still_open(live, a, row.prompt), row.want);
    }
}

}  // namespace
