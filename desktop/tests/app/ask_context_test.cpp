// The context text of an Ask question: its agent lines, their order, the
// limits and the picture wording.
#include <gtest/gtest.h>

#include "app/assistant/context.h"

namespace {

// Builds a claude agent in project web with id "id-" plus the handle. state_since is assigned only
// for a non-zero since, so the default leaves it untouched.
model::Agent context_agent(std::string handle, model::AgentState state, double since = 0) {
    model::Agent a;
    a.id = "id-" + handle;
    a.kind = "claude";
    a.handle = std::move(handle);
    a.project = "web";
    a.state = state;
    if (since != 0) a.state_since = since;
    return a;
}

// Splits on '\n' and keeps empty pieces. The piece after the last newline is always pushed, so
// text without newlines gives one line and a trailing newline gives an empty last line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

// With no agents the context is one line. The bool picks the platform wording: false gives Linux,
// true gives Windows. image_context_note replaces the "(no screenshot)" opening. A count of 0
// leaves the text alone, 1 says the image is attached, and 2 or more gives the count and says the
// first is attached. Text without that opening comes back unchanged.
TEST(AskContext, NoAgentsAndPictureWordings) {
    const std::string none = assistant::system_context({}, "hi", false);
    EXPECT_EQ(
        none,
        "Pyrvane's assistant chat (no screenshot). No coding agents are running on this Linux computer.");
    EXPECT_EQ(assistant::image_context_note(none, 0), none);
    EXPECT_EQ(
        assistant::image_context_note(none, 1),
        "Pyrvane's assistant chat. The user added the image attached (an agent started for this gets it "
        "too). No coding agents are running on this Linux computer.");
    EXPECT_EQ(assistant::image_context_note(none, 2),
              "Pyrvane's assistant chat. The user added 2 images; the first is attached (an agent started "
              "for this gets them all). No coding agents are running on this Linux computer.");
    EXPECT_EQ(assistant::image_context_note("no opening", 3), "no opening");
    EXPECT_NE(assistant::system_context({}, "", true).find("this Windows PC."), std::string::npos);
}

// The agent named in the question comes first, matched regardless of case, so @api-2 finds API-2.
// The rest follow in this order: NeedsInput, Waiting, Working, Unknown, Idle. Unknown is labelled
// Running. agent_context_rank gives the named agent 0 and idle-old 3.
TEST(AskContext, OrderNamedFirstThenStateThenNewest) {
    using S = model::AgentState;
    const std::vector<model::Agent> agents = {
        context_agent("idle-old", S::Idle, 1),    context_agent("work", S::Working, 5),
        context_agent("API-2", S::Idle, 1),       context_agent("wait", S::Waiting, 2),
        context_agent("needs", S::NeedsInput, 3), context_agent("unknown", S::Unknown, 9),
    };
    auto lines = lines_of(assistant::system_context(agents, "What is @api-2 doing?", false));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0],
              "Pyrvane's assistant chat (no screenshot). The user's coding agents on this Linux computer "
              "right now:");
    EXPECT_EQ(lines[1], "- @API-2 (Claude Code) in web: Idle");
    EXPECT_EQ(lines[2], "- @needs (Claude Code) in web: Needs you");
    EXPECT_EQ(lines[3], "- @wait (Claude Code) in web: Your turn");
    EXPECT_EQ(lines[4], "- @work (Claude Code) in web: Working");
    EXPECT_EQ(lines[5], "- @unknown (Claude Code) in web: Running");
    EXPECT_EQ(lines[6], "- @idle-old (Claude Code) in web: Idle");

    auto words = assistant::question_words("What is @api-2 doing?");
    EXPECT_EQ(assistant::agent_context_rank(words, agents[2]), 0);
    EXPECT_EQ(assistant::agent_context_rank(words, agents[0]), 3);
}

// Each row changes one field and checks the agent's single line. A missing project prints "?". A
// question shows only while Waiting. Newlines in last_message become spaces. The title is quoted
// and cut after the two-byte é, keeping it whole and dropping the "zz".
TEST(AskContext, LinePieces) {
    using S = model::AgentState;
    struct Row {
        const char* name;
        void (*setup)(model::Agent&);
        const char* want;
    };
    const Row rows[] = {
        {"no project", [](model::Agent& a) { a.project.reset(); }, "- @a (Claude Code) in ?: Idle"},
        {"idle question hidden", [](model::Agent& a) { a.question = "Go?"; },
         "- @a (Claude Code) in web: Idle"},
        {"waiting question shown",
         [](model::Agent& a) {
             a.state = S::Waiting;
             a.question = "Go?";
         },
         "- @a (Claude Code) in web: Your turn; asking: Go?"},
        {"three-line message on one line", [](model::Agent& a) { a.last_message = "one\ntwo\nthree"; },
         "- @a (Claude Code) in web: Idle; last said: one two three"},
        {"title quoted and cut", [](model::Agent& a) { a.title = std::string(79, 'x') + "\xc3\xa9" + "zz"; },
         "- @a (Claude Code) in web: Idle; working on \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxxxxxxxxxxxxxxxxxx\xc3\xa9\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::Agent a = context_agent("a", S::Idle);
        row.setup(a);
        auto lines = lines_of(assistant::system_context(std::vector<model::Agent>{a}, "", false));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], row.want);
    }
}

// Of 23 agents, the first 20 get lines (a0 to a19) and a final line counts the other 3. That makes
// 22 lines with the header. Long fields then push the whole text to exactly kContextChars.
TEST(AskContext, TwentyAgentsListedAndTheRestCounted) {
    std::vector<model::Agent> agents;
    for (int i = 0; i < 23; ++i)
        agents.push_back(context_agent("a" + std::to_string(i), model::AgentState::Idle));
    auto lines = lines_of(assistant::system_context(agents, "", false));
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[20], "- @a19 (Claude Code) in web: Idle");
    EXPECT_EQ(lines[21], "(3 more running, not listed.)");

    // The whole text is cut to its first 6000 characters.
    for (auto& a : agents) {
        a.last_message = std::string(400, 'm');
        a.title = std::string(100, 't');
    }
    EXPECT_EQ(assistant::system_context(agents, "", false).size(), assistant::kContextChars);
}

}  // namespace
