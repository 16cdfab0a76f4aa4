// The installed agents report: its readers of the agents' files and
// variables, and the `installed` subcommand over fake agent programs.
#include "launch/installed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "support/env_var.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::AgentKind;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Kinds = std::vector<AgentKind>;

// An environment of the given variables only.
struct FakeEnv {
    std::map<std::string, std::string> vars;  // name -> value
    // The returned lookup captures this, so the FakeEnv must outlive every lookup it hands out. An
    // unset name yields nullptr, the way getenv does.
    pv::EnvLookup lookup() const {
        return [this](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

// This shows what counts as signed in. Claude needs an oauthAccount, and Codex needs auth_mode
// chatgpt with a refresh token. For Grok, a refresh token under any member, here "acct", is
// enough, and Gemini counts once its creds file exists, even when the file is not JSON. Results
// follow the fixed order Claude, Codex, Grok, Gemini.
TEST(InstalledReaders, SignedIn) {
    TempDir home;
    FakeEnv env{{{"HOME", home.path().string()}}};
    EXPECT_EQ(launch::signed_in_kinds(env.lookup()), Kinds{});
    home.write(".claude.json", R"({"oauthAccount":{"accountUuid":"u-1","emailAddress":"a@b"}})");
    home.write(".codex/auth.json", R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r"}})");
    home.write(".grok/auth.json", R"({"x":1,"acct":{"refresh_token":"t"}})");
    home.write(".gemini/oauth_creds.json", "not json at all");
    EXPECT_EQ(launch::signed_in_kinds(env.lookup()),
              (Kinds{AgentKind::Claude, AgentKind::Codex, AgentKind::Grok, AgentKind::Gemini}));

    // Another auth mode, an empty refresh token, an elsewhere settings folder.
    TempDir other;
    // Once CLAUDE_CONFIG_DIR is set, the .claude.json in HOME no longer counts. An apikey auth
    // mode and an empty refresh token don't count either, which leaves only Gemini.
    env.vars["CLAUDE_CONFIG_DIR"] = other.path().string();
    home.write(".codex/auth.json", R"({"auth_mode":"apikey","tokens":{"refresh_token":"r"}})");
    home.write(".grok/auth.json", R"({"acct":{"refresh_token":""}})");
    EXPECT_EQ(launch::signed_in_kinds(env.lookup()), Kinds{AgentKind::Gemini});
    // An oauthAccount holding only an email address is enough. CODEX_HOME moves the Codex lookup
    // to cx/auth.json under the new folder.
    other.write(".claude.json", R"({"oauthAccount":{"emailAddress":"a@b"}})");
    env.vars["CODEX_HOME"] = (other.path() / "cx").string();
    other.write("cx/auth.json", R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"z"}})");
    EXPECT_EQ(launch::signed_in_kinds(env.lookup()),
              (Kinds{AgentKind::Claude, AgentKind::Codex, AgentKind::Gemini}));
}

// Only Claude and Codex are ever reported here. Claude counts as set up through completed
// onboarding, a primaryApiKey, any oauthAccount member (even null), or a Bedrock variable. Codex
// counts as set up through any auth.json (even "[]"), OPENAI_API_KEY or CODEX_API_KEY. An empty
// variable, or one that isn't UTF-8, counts as unset.
TEST(InstalledReaders, NeverSetUp) {
    struct Row {
        const char* name;
        const char* claude_json;  // null: no file
        bool codex_auth;
        std::map<std::string, std::string> vars;
        Kinds want;
    };
    const Row rows[] = {
        {"setup-1 nothing at all", nullptr, false, {}, {AgentKind::Claude, AgentKind::Codex}},
        {"setup-2 onboarding false", R"({"hasCompletedOnboarding":false})", true, {}, {AgentKind::Claude}},
        {"setup-3 bedrock saves claude",
         R"({"hasCompletedOnboarding":false})",
         true,
         {{"CLAUDE_CODE_USE_BEDROCK", "x"}},
         {}},
        {"setup-4 empty api key is unset",
         nullptr,
         false,
         {{"ANTHROPIC_API_KEY", ""}, {"CODEX_API_KEY", "k"}},
         {AgentKind::Claude}},
        {"setup-5 null oauth account counts",
         R"({"oauthAccount":null})",
         false,
         {{"OPENAI_API_KEY", "k"}},
         {}},
        {"setup-6 onboarding done", R"({"hasCompletedOnboarding":true})", false, {}, {AgentKind::Codex}},
        {"setup-7 primary key", R"({"primaryApiKey":1})", false, {}, {AgentKind::Codex}},
        {"setup-8 not UTF-8 variable",
         nullptr,
         false,
         {{"ANTHROPIC_API_KEY", "\xff"}},
         {AgentKind::Claude, AgentKind::Codex}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        FakeEnv env{row.vars};
        env.vars["HOME"] = home.path().string();
        if (row.claude_json) home.write(".claude.json", row.claude_json);
        if (row.codex_auth) home.write(".codex/auth.json", "[]");
        EXPECT_EQ(launch::never_set_up_kinds(env.lookup()), row.want);
    }
}

// Unlike signed_in_kinds, this path stays at HOME/.claude.json even when CLAUDE_CONFIG_DIR is set.
TEST(InstalledReaders, ClaudeJsonPathIgnoresConfigDir) {
    FakeEnv env{{{"HOME", "/home/u"}, {"CLAUDE_CONFIG_DIR", "/elsewhere"}}};
    EXPECT_EQ(launch::claude_json_path(env.lookup()), fs::path("/home/u/.claude.json"));
}

class InstalledCommand : public testing::Test {
protected:
    // Writes a shell script and makes it executable. Only executable files on PATH count as
    // installed, as the grok file below shows.
    void add_program(const std::string& name) {
        const fs::path p = bin.write(name, "#!/bin/sh\nexit 0\n");
        ::chmod(p.c_str(), 0755);
    }
    // Runs the engine with the installed subcommand and captures its exit status, stdout and
    // stderr.
    testing_support::Ran run() { return testing_support::run_engine({"installed"}); }
    // Members are initialised in declaration order, so bin and home exist before the ScopedEnv
    // members point PATH and HOME at them.
    TempDir bin;
    TempDir home;
    // The engine inherits the test's environment: these replace or remove
    // what the test runs with.
    ScopedEnv path_{"PATH", bin.path().string()};
    ScopedEnv home_{"HOME", home.path().string()};
    // std::nullopt unsets the variable for the test's lifetime, so keys in the host's environment
    // can't change the report.
    ScopedEnv e1_{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnv e2_{"CLAUDE_CODE_USE_BEDROCK", std::nullopt};
    ScopedEnv e3_{"CLAUDE_CODE_USE_VERTEX", std::nullopt};
    ScopedEnv e4_{"OPENAI_API_KEY", std::nullopt};
    ScopedEnv e5_{"CODEX_API_KEY", std::nullopt};
    ScopedEnv e6_{"CLAUDE_CONFIG_DIR", std::nullopt};
    ScopedEnv e7_{"CODEX_HOME", std::nullopt};
    ScopedEnv e8_{"PYRVANE_HARNESS_BIN", std::nullopt};
};

// With an empty PATH folder, every list is empty and tmux is false. The report is one JSON line
// ending in a newline.
TEST_F(InstalledCommand, NoAgents) {
    const auto ran = run();
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "{\"kinds\":[],\"tmux\":false,\"signedIn\":[],\"neverSetUp\":[]}\n");
}

// Kinds come out as claude, codex, gemini, then cursor (from cursor-agent), then vesmark (from
// PYRVANE_HARNESS_BIN). The non-executable grok is left out, and its valid auth.json is not
// reported as signed in. Because onboarding in .claude.json is done, neverSetUp holds codex alone.
TEST_F(InstalledCommand, FakeAgentsOnThePath) {
    add_program("codex");
    add_program("claude");
    add_program("cursor-agent");
    add_program("gemini");
    bin.write("grok", "#!/bin/sh\n");  // not executable: not installed
    home.write(".gemini/oauth_creds.json", "{}");
    home.write(".grok/auth.json", R"({"a":{"refresh_token":"t"}})");
    home.write(".claude.json", R"({"hasCompletedOnboarding":true})");
    // The harness file is not made executable. Naming it in PYRVANE_HARNESS_BIN is what makes
    // vesmark appear.
    const fs::path harness = bin.write("harness/vesmark-cli", "x");
    ScopedEnv harness_bin("PYRVANE_HARNESS_BIN", harness.string());
    const auto ran = run();
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out,
              "{\"kinds\":[\"claude\",\"codex\",\"gemini\",\"cursor\",\"vesmark\"],\"tmux\":false,"
              "\"signedIn\":[\"gemini\"],\"neverSetUp\":[\"codex\"]}\n");
}

}  // namespace
