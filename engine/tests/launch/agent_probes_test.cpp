// The launcher's readers of Claude Code's project entries and Codex's plan claim.
#include "launch/agent_probes.h"

#include <gtest/gtest.h>

namespace {

using pv::json::Sorted;

TEST(ClaudeJsonKeys, DefaultEntryForANewFolder) {
    Sorted projects = Sorted::parse(R"({"/other":{"x":1}})");
    // For a folder with no entry, a default object is created: empty lists, false flags and an
    // empty server map. The returned reference writes straight into projects.
    Sorted& entry = launch::claude_json_keys(projects, "/work/task");
    entry["hasTrustDialogAccepted"] = true;
    // compact prints keys sorted, which is why hasTrustDialogAccepted sits among the defaults.
    EXPECT_EQ(
        pv::json::compact(projects["/work/task"]),
        R"({"allowedTools":[],"disabledMcpjsonServers":[],"enabledMcpjsonServers":[],)"
        R"("hasClaudeMdExternalIncludesApproved":false,"hasClaudeMdExternalIncludesWarningShown":false,)"
        R"("hasTrustDialogAccepted":true,"mcpContextUris":[],"mcpServers":{}})");
    // Other entries are left as they were.
    EXPECT_EQ(projects["/other"], Sorted::parse(R"({"x":1})"));
}

TEST(ClaudeJsonKeys, ExistingEntryKeptWhateverItIs) {
    struct Row {
        const char* name;
        const char* entry;
    };
    static const Row kRows[] = {
        {"entry-1 an object keeps its members", R"({"allowedTools":["Bash"],"mine":true})"},
        {"entry-2 an array stays an array", "[1]"},
        {"entry-3 null stays null", "null"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Sorted projects = Sorted::object();
        projects["/w"] = Sorted::parse(row.entry);
        Sorted& entry = launch::claude_json_keys(projects, "/w");
        // The same reference into projects is returned, not a copy. An existing entry, even one
        // that is not an object, is neither filled in nor replaced, and no key is added.
        EXPECT_EQ(&entry, &projects["/w"]);
        EXPECT_EQ(entry, Sorted::parse(row.entry));
        EXPECT_EQ(projects.size(), 1u);
    }
}

TEST(CodexPlan, TypeAndFreeTest) {
    struct Row {
        const char* name;
        const char* claims;
        std::optional<std::string> plan;
        bool signed_in;  // what the sign-in probe concludes
    };
    // A plan type comes back only when the claims and the nested claim are objects and the value
    // is a string. Only the exact lowercase "free" counts as free, so a capital letter or a
    // trailing blank counts as paid.
    static const Row kRows[] = {
        {"plan-1 plus", R"({"https://api.openai.com/auth":{"chatgpt_plan_type":"plus"}})", "plus", true},
        {"plan-2 free", R"({"https://api.openai.com/auth":{"chatgpt_plan_type":"free"}})", "free", false},
        {"plan-3 Free with a capital", R"({"https://api.openai.com/auth":{"chatgpt_plan_type":"Free"}})",
         "Free", true},
        {"plan-4 free with a blank", R"({"https://api.openai.com/auth":{"chatgpt_plan_type":"free "}})",
         "free ", true},
        {"plan-5 empty text", R"({"https://api.openai.com/auth":{"chatgpt_plan_type":""}})", "", true},
        {"plan-6 a number", R"({"https://api.openai.com/auth":{"chatgpt_plan_type":1}})", std::nullopt, true},
        {"plan-7 no claim", R"({"sub":"x"})", std::nullopt, true},
        {"plan-8 claim not an object", R"({"https://api.openai.com/auth":"free"})", std::nullopt, true},
        {"plan-9 claims not an object", "[]", std::nullopt, true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto plan = launch::codex_plan_type(Sorted::parse(row.claims));
        EXPECT_EQ(plan, row.plan);
        // No plan type, or a plan other than free, counts as signed in.
        EXPECT_EQ(!plan || launch::codex_plan_not_free(*plan), row.signed_in);
    }
}

}  // namespace
