// The engine's hooks command as a child (its output, its errors, its time
// limit) and the removal's steps: the texts of failed steps, in order.
#include "os/uninstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support/programs.h"
#include "support/temp_dir.h"

namespace {

using desktop_test::TempDir;
using desktop_test::write_script;
using namespace std::chrono_literals;

// Each case overwrites the same script as the engine, so only its body changes between runs.
// run_engine_hooks runs it with "hooks" and the given command, so `echo "  $1 $2 "` prints "
// hooks status " and the trimmed result is "hooks status".
TEST(EngineHooks, OutputErrorsAndLimit) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string body;
        bool ok;
        std::string text;
    };
    // On success the expected text is standard output, trimmed. On failure it is the error
    // message, which is standard error as written (leading space and newline kept), while the
    // "out" on standard output is dropped. Byte \377 or \376 becomes U+FFFD, encoded as EF BF BD.
    const Case cases[] = {
        {"output trimmed", "echo \"  $1 $2 \"\n", true, "hooks status"},
        {"standard error unchanged", "echo out; printf ' no settings file\\n' >&2; exit 1\n", false,
         " no settings file\n"},
        {"invalid UTF-8 replaced", "printf 'bad \\377 byte' >&2; exit 2\n", false, "bad \xEF\xBF\xBD byte"},
        {"invalid UTF-8 in the output", "printf 'ok \\376'\n", true, "ok \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        auto engine = write_script(dir.path / "engine", c.body);
        auto out = os::run_engine_hooks(engine, "status");
        ASSERT_EQ(out.ok(), c.ok) << c.what;
        EXPECT_EQ(c.ok ? *out : out.error().message, c.text) << c.what;
    }
    // An engine that never ends is ended at the limit.
    auto hung = write_script(dir.path / "hung", "exec sleep 30\n");
    // `exec` replaces the shell with sleep, so the child being ended is the sleeping process
    // itself. The 300ms limit is reported as "0.3 s" in the full error text.
    auto out = os::run_engine_hooks(hung, "remove-all", 300ms);
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().full_text().find("gave up after 0.3 s"), std::string::npos)
        << out.error().full_text();
}

// hook_files reads the environment only through the lookup it is given. A null return means the
// variable is unset. CLAUDE_CONFIG_DIR and CODEX_HOME replace the whole "<home>/.claude" or
// "<home>/.codex" folder, USERPROFILE wins over HOME, and with neither the paths stay relative.
TEST(EngineHooks, HookFilesFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* claude;
        const char* codex;
    };
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.claude/settings.json", "/home/u/.codex/config.toml"},
        {{{"HOME", "/home/u"}, {"CLAUDE_CONFIG_DIR", "/c"}, {"CODEX_HOME", "/x"}},
         "/c/settings.json",
         "/x/config.toml"},
        {{{"USERPROFILE", "/p"}, {"HOME", "/home/u"}}, "/p/.claude/settings.json", "/p/.codex/config.toml"},
        {{}, ".claude/settings.json", ".codex/config.toml"},
    };
    for (const Case& c : cases) {
        // The returned pointer points into c.env, which outlives the call; the lambda captures by
        // reference and copies nothing.
        auto files = os::hook_files([&](const char* name) -> const char* {
            auto found = c.env.find(name);
            return found == c.env.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(files.claude_settings, c.claude);
        EXPECT_EQ(files.codex_config, c.codex);
    }
}

TEST(Uninstall, EveryStepFailingListsThemInOrder) {
    TempDir dir;
    os::UninstallSteps steps;
    // Every step fails, so the test can check the wording and order of each failure.
    steps.remove_hooks = [] { return pv::Result<std::string>(pv::Error("engine broke")); };
    steps.remove_launcher = [] { return std::vector<std::string>{"shortcut 1", "shortcut 2"}; };
    steps.delete_ai_key = [] { return pv::Status(pv::Error("no keyring")); };
    // files and local are not run as steps; they only appear inside the hooks failure text.
    steps.files = {"/h/.claude/settings.json", "/h/.codex/config.toml"};
    steps.local = "/l/Vesmark Pyrvane";
    // A folder that cannot go: a file inside a folder without write access.
    steps.roaming = dir.path / "roaming";
    std::filesystem::create_directories(steps.roaming / "inner");
    desktop_test::write_file(steps.roaming / "inner" / "settings.json", "{}");
    ::chmod((steps.roaming / "inner").c_str(), 0500);
    // As root, permission bits do not stop the deletion, so the settings step succeeds and one
    // failure fewer is expected.
    const bool root = ::geteuid() == 0;
    auto failures = os::uninstall(steps);
    ::chmod((steps.roaming / "inner").c_str(), 0700);
    // Order is hooks, then each launcher text as returned, then the key, then the settings folder:
    // 1 + 2 + 1 + 1 = 5.
    ASSERT_EQ(failures.size(), root ? 4u : 5u);
    EXPECT_EQ(failures[0],
              "Removing the hooks: engine broke. Remove the Pyrvane entries from /h/.claude/settings.json "
              "(\"hooks\") and /h/.codex/config.toml (\"notify\") by hand; backups ending in "
              ".pyrvane-backup-\u2026 are next to each file. Then delete /l/Vesmark Pyrvane.");
    EXPECT_EQ(failures[1], "shortcut 1");
    EXPECT_EQ(failures[2], "shortcut 2");
    EXPECT_EQ(failures[3],
              "Removing your AI key from the system keyring: no keyring. Delete the \"Vesmark Pyrvane AI "
              "key\" entry by hand.");
    if (!root) {
        EXPECT_TRUE(failures[4].starts_with("Removing Pyrvane's settings: ")) << failures[4];
        EXPECT_TRUE(failures[4].ends_with(". Delete " + steps.roaming.string() + " by hand.")) << failures[4];
    }
}

// Run once with roaming present and once without; a missing folder must count as already removed.
TEST(Uninstall, AllWellAndAMissingFolderAreNoFailures) {
    TempDir dir;
    for (bool folder : {true, false}) {
        os::UninstallSteps steps;
        std::vector<std::string> ran;
        steps.remove_hooks = [&] {
            ran.push_back("hooks");
            return pv::Result<std::string>(std::string());
        };
        steps.remove_launcher = [&] {
            ran.push_back("launcher");
            return std::vector<std::string>{};
        };
        steps.delete_ai_key = [&] {
            ran.push_back("key");
            return pv::ok();
        };
        steps.roaming = dir.path / "roaming";
        if (folder) {
            std::filesystem::create_directories(steps.roaming);
            desktop_test::write_file(steps.roaming / "settings.json", "{}");
        }
        EXPECT_TRUE(os::uninstall(steps).empty());
        // The steps run in this fixed order, each exactly once.
        EXPECT_EQ(ran, (std::vector<std::string>{"hooks", "launcher", "key"}));
        EXPECT_FALSE(std::filesystem::exists(steps.roaming));
    }
}

}  // namespace
