// The engine's entries in Claude Code's settings: which entries count, how
// they are removed, the groups install adds, and the shell form of the
// command.
#include "hooks/claude_settings.h"

#include <gtest/gtest.h>

#include "support/run_process.h"

namespace {

using pv::json::Sorted;

// An engine entry: the engine's path in double quotes followed by "hook claude"; kForeign belongs
// to something else.
const char* kEngine = R"({"type":"command","command":"\"/old/pyrvane-engine\" hook claude"})";
const char* kForeign = R"({"type":"command","command":"notify-me"})";

Sorted json(const std::string& text) { return Sorted::parse(text); }

// By these rows: engine entries are removed from any event, and groups left with no hooks and
// events left empty go too, while groups and events of other shapes, other keys and other commands
// stay; the count is of entries, e.g. three across two groups.
TEST(ClaudeSettings, RemovesEngineEntries) {
    struct Row {
        const char* name;
        std::string before;
        std::string after;
        std::size_t removed;
    };
    const std::string engine = kEngine, foreign = kForeign;
    const Row kRows[] = {
        {"remove-1 a shared group keeps the foreign hook",
         R"({"hooks":{"Stop":[{"matcher":"","hooks":[)" + engine + "," + foreign + "]}]}}",
         R"({"hooks":{"Stop":[{"matcher":"","hooks":[)" + foreign + "]}]}}", 1},
        {"remove-2 an event outside the six loses its member",
         R"({"hooks":{"SessionStart":[{"hooks":[)" + engine + "]}],\"Stop\":[{\"hooks\":[" + foreign +
             "]}]}}",
         R"({"hooks":{"Stop":[{"hooks":[)" + foreign + "]}]}}", 1},
        {"remove-3 groups without hooks and empty events",
         R"({"hooks":{"A":[{"x":1},{"hooks":[]},{"hooks":"no"},7],"B":[],"C":{}},"other":true})",
         R"({"hooks":{"A":[{"x":1},{"hooks":"no"},7],"C":{}},"other":true})", 0},
        {"remove-4 a command without both words stays",
         R"({"hooks":{"Stop":[{"hooks":[{"command":"pyrvane-engine --hook"},{"command":" hook "},{"command":5}]}]}})",
         R"({"hooks":{"Stop":[{"hooks":[{"command":"pyrvane-engine --hook"},{"command":" hook "},{"command":5}]}]}})",
         0},
        {"remove-5 hooks of the wrong kind", R"({"hooks":[1]})", R"({"hooks":[1]})", 0},
        {"remove-6 settings of the wrong kind", "[1]", "[1]", 0},
        {"remove-7 three groups of one event",
         R"({"hooks":{"Stop":[{"hooks":[)" + engine + "]},{\"hooks\":[" + engine + "," + engine + "]}]}}",
         R"({"hooks":{}})", 3},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Sorted settings = json(row.before);
        // The return value is the number of entries removed, checked against the row.
        EXPECT_EQ(hooks::remove_engine_entries(settings), row.removed);
        EXPECT_EQ(settings, json(row.after));
    }
}

// True only when the event's value is an array with a group holding an engine entry; an object
// value, a missing event or settings that are not an object give false.
TEST(ClaudeSettings, EngineEntryPerEvent) {
    const std::string engine = kEngine, foreign = kForeign;
    Sorted settings = json(R"({"hooks":{"Stop":[{"hooks":[)" + foreign + "]},{\"hooks\":[" + engine +
                           "]}],\"Notification\":[{\"hooks\":[" + foreign +
                           "]}],\"PostToolUse\":{\"hooks\":[" + engine + "]}}}");
    EXPECT_TRUE(hooks::is_engine_hook_entry(settings, "Stop"));
    EXPECT_FALSE(hooks::is_engine_hook_entry(settings, "Notification"));
    EXPECT_FALSE(hooks::is_engine_hook_entry(settings, "PostToolUse"));  // not an array
    EXPECT_FALSE(hooks::is_engine_hook_entry(settings, "UserPromptSubmit"));
    EXPECT_FALSE(hooks::is_engine_hook_entry(json("[]"), "Stop"));
}

// Each event in kHookEvents gets one group with the command and a timeout of 5 added at the end,
// after any groups it had; other keys are left alone.
TEST(ClaudeSettings, AddsOneGroupPerEvent) {
    Sorted settings = json(R"({"hooks":{"Stop":[{"hooks":[{"command":"mine"}]}]},"model":"x"})");
    ASSERT_TRUE(hooks::add_engine_groups(settings, "cmd").ok());
    const Sorted group = json(R"({"hooks":[{"type":"command","command":"cmd","timeout":5}]})");
    for (std::string_view event : hooks::kHookEvents) {
        SCOPED_TRACE(std::string(event));
        const Sorted& groups = settings["hooks"][std::string(event)];
        EXPECT_EQ(groups.back(), group);
        EXPECT_EQ(groups.size(), event == "Stop" ? 2u : 1u);
    }
    EXPECT_EQ(settings["hooks"]["Stop"][0], json(R"({"hooks":[{"command":"mine"}]})"));
    EXPECT_EQ(settings["model"], "x");

    struct Row {
        const char* name;
        const char* settings;
        const char* error;
    };
    // hooks must be an object and each event already present an array; otherwise add_engine_groups
    // fails with these messages.
    static const Row kRows[] = {
        {"add-err-1 hooks an array", R"({"hooks":[]})", "settings.hooks is not an object"},
        {"add-err-2 hooks null", R"({"hooks":null})", "settings.hooks is not an object"},
        {"add-err-3 an event an object", R"({"hooks":{"Stop":{}}})", "hook list is not an array"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Sorted bad = json(row.settings);
        auto s = hooks::add_engine_groups(bad, "cmd");
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().full_text(), row.error);
    }
}

// Keys sorted at every level, two spaces per level, each array element on its own line, é written
// as it is rather than escaped, and a closing newline.
TEST(ClaudeSettings, RendersSortedWithTwoSpaces) {
    Sorted settings = json(R"({"b":{"z":1,"a":[true]},"a":"\u00e9"})");
    EXPECT_EQ(hooks::settings_text(settings),
              "{\n  \"a\": \"\u00e9\",\n  \"b\": {\n    \"a\": [\n      true\n    ],\n"
              "    \"z\": 1\n  }\n}\n");
}

// The shell must see the path as it is, whatever it holds.
TEST(ClaudeSettings, CommandQuotesThePathForTheShell) {
    struct Row {
        const char* name;
        std::string path;
        std::string command;
    };
    const Row kRows[] = {
        {"cmd-1 plain", "/a/pyrvane-engine", "\"/a/pyrvane-engine\" hook claude"},
        {"cmd-2 blank and quote", "/a b/\"q\"/e", "\"/a b/\\\"q\\\"/e\" hook claude"},
        {"cmd-3 dollar, backtick, backslash", "/$HOME/`id`/\\n/e",
         "\"/\\$HOME/\\`id\\`/\\\\n/e\" hook claude"},
        {"cmd-4 single quote, bang, glob, line break", "/it's!/*/\n/e", "\"/it's!/*/\n/e\" hook claude"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string command = hooks::claude_hook_command(row.path);
        EXPECT_EQ(command, row.command);
        // With printf in place of the engine, the shell prints the words it was given.
        const std::string probe =
            "printf '[%s]' " + command.substr(0, command.size() - std::string(" hook claude").size());
        // The " hook claude" tail is cut off and printf put in front, so /bin/sh prints each word
        // it got in brackets; one pair holding the exact path proves the path reached it as one
        // unchanged word.
        auto ran = testing_support::run_process({"/bin/sh", "-c", probe});
        EXPECT_EQ(ran.out, "[" + row.path + "]");
    }
}

}  // namespace
