// `pyrvane-engine hooks` through the real program in a made-up profile: the
// status line, install, uninstall and remove-all with their texts, backups
// and restores, the commands they install run the way the agents run them,
// concurrent installs, the agents' own folder variables, and bad input.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "common/json/writer.h"
#include "computer/driver_endpoint.h"
#include "hooks/claude_settings.h"
#include "hooks/codex_config.h"
#include "platform/local_socket.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pv::json::Sorted;
using testing_support::Ran;

// Drives the real engine binary's `hooks` command against a profile built under a temporary
// folder. It then checks the exact output, the Claude Code settings JSON, the Codex config TOML,
// the saved previous notify program and the copied engine binary. The Hooks fixture clears the
// profile variables before each test and puts them back after. Every run gets USERPROFILE,
// LOCALAPPDATA and APPDATA pointing into the temp folder, plus any extra_env_ entries, so every
// path helper derives from home() or local(). Most tests write the user's files first, run
// install, uninstall or remove-all, then compare files and folder listings; HooksEndToEnd only
// moves local() to a path that needs heavy quoting.
const char* const kProfileVars[] = {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "CLAUDE_CONFIG_DIR",
                                    "CODEX_HOME"};

// Reads the whole file in binary mode. A missing or unreadable file gives an empty string, which
// the marker polling in the end-to-end test relies on while it waits.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lists the entry names directly inside dir, not recursively. A missing folder or an error during
// iteration ends the loop with what was collected so far, so a missing folder reads as an empty
// set.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// The engine entries of each of the six events.
std::map<std::string, int> engine_entries(const Sorted& settings) {
    // Every event in kHookEvents gets a key even when its list is absent, so a check that expects
    // 1 per event fails on an event with 0 instead of silently skipping it.
    std::map<std::string, int> counts;
    for (std::string_view event : hooks::kHookEvents) {
        int& n = counts[std::string(event)];
        // Counts across every group of the event. Two engine groups, or one group holding two
        // engine commands, both give 2.
        for (const Sorted& group : settings["hooks"][std::string(event)])
            for (const Sorted& hook : group["hooks"]) n += hooks::is_engine_command(hook) ? 1 : 0;
    }
    return counts;
}

// The fixed first part of install's Claude Code line; install_lines and AgentFolderVariables
// append the settings path and a newline to it.
const std::string kAdded =
    "Claude Code: added Pyrvane to PermissionRequest, Notification, Stop, UserPromptSubmit, PostToolUse, "
    "PostToolUseFailure hooks in ";
// The last line of every successful install's output.
const std::string kRestart = "Restart running agents for the hooks to take effect.\n";

class Hooks : public ::testing::Test {
protected:
    // The profile comes from the variables we pass, never from the test's own.
    void SetUp() override {
        // Each variable's old value goes into saved_, or nullopt when it was unset, and then it is
        // unset so it cannot point the engine anywhere the test did not choose. TearDown sets back
        // only the ones that had a value.
        for (const char* name : kProfileVars) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        fs::create_directories(home());
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }

    // Virtual so HooksEndToEnd can move LOCALAPPDATA, and with it the support folder, the copied
    // engine and the event files, to a path that needs quoting; home() stays where it is.
    virtual fs::path local() const { return tmp_.path() / "local"; }
    fs::path home() const { return tmp_.path() / "home"; }
    // The support folder under LOCALAPPDATA: install copies the engine to copy() here and saves a
    // replaced notify array at previous_path().
    fs::path support() const { return local() / "Vesmark Pyrvane"; }
    fs::path settings_path() const { return home() / ".claude/settings.json"; }
    fs::path config_path() const { return home() / ".codex/config.toml"; }
    fs::path previous_path() const { return support() / "codex-notify-previous.json"; }
    fs::path copy() const { return support() / "bin/pyrvane-engine"; }

    // USERPROFILE, LOCALAPPDATA and APPDATA come first. The extra_env_ entries follow, so a test
    // can add agent folder or driver variables without touching the fixture.
    std::vector<std::string> env() const {
        std::vector<std::string> out = {"USERPROFILE=" + home().string(), "LOCALAPPDATA=" + local().string(),
                                        "APPDATA=" + (tmp_.path() / "roaming").string()};
        out.insert(out.end(), extra_env_.begin(), extra_env_.end());
        return out;
    }
    // Prepends the hooks word, so run({}) runs bare `hooks`, which prints the status line just as
    // `hooks status` does.
    Ran run(std::vector<std::string> words) const {
        words.insert(words.begin(), "hooks");
        return testing_support::run_engine(words, "", env());
    }
    // Runs the words and expects success with exactly this output.
    void expect_run(const std::vector<std::string>& words, const std::string& out) const {
        Ran ran = run(words);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, out);
        EXPECT_EQ(ran.err, "");
    }
    // Builds the exact status JSON with its keys in the order claude, claudeOutdated, codex. For
    // example, (true, false, true) expects {"claude":true,"claudeOutdated":false,"codex":true} and
    // a newline.
    void expect_status(bool claude, bool outdated, bool codex) const {
        auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
        expect_run({}, "{\"claude\":" + b(claude) + ",\"claudeOutdated\":" + b(outdated) +
                           ",\"codex\":" + b(codex) + "}\n");
    }
    Sorted settings() const { return Sorted::parse(read_file(settings_path())); }
    // Parses config.toml with the engine's own Codex parser. A parse failure fails the expectation
    // and returns an empty list, so the caller's comparison also fails instead of reading a
    // missing value.
    std::vector<std::string> notify() const {
        auto config = hooks::CodexConfig::parse(read_file(config_path()));
        EXPECT_TRUE(config.ok());
        return config.ok() ? config->notify().strings : std::vector<std::string>{};
    }
    // The three lines every changing install ends with: the Claude Code line, the Codex line and
    // the restart reminder. Lines printed earlier, such as backups, are prefixed by the caller.
    std::string install_lines() const {
        return kAdded + settings_path().string() + "\nCodex: set notify in " + config_path().string() + "\n" +
               kRestart;
    }
    // The output with each backup line's time replaced by "T".
    static std::string without_times(const std::string& out) {
        // The optional -N group means a name like pyrvane-backup-123-4 also becomes
        // pyrvane-backup-T, so expected output never depends on when the test ran.
        return std::regex_replace(out, std::regex("pyrvane-backup-[0-9]+(-[0-9]+)?"), "pyrvane-backup-T");
    }
    std::string backed_up(const fs::path& file) const {
        // One backup line for file, already in the form without_times produces; the arrow is
        // U+2192.
        return "backed up " + file.string() + " \u2192 " + file.string() + ".pyrvane-backup-T\n";
    }

    testing_support::TempDir tmp_;
    // NAME=value entries that env() appends after the profile variables; a test sets it before its
    // runs.
    std::vector<std::string> extra_env_;
    // Values of kProfileVars from before SetUp, filled by SetUp and read by TearDown.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Hooks, EmptyProfile) {
    expect_status(false, false, false);
    // With no files at all, install prints no backup lines and no will-still-run line, only the
    // three install lines.
    expect_run({"install"}, install_lines());
    expect_status(true, false, true);
    expect_run({"status"}, "{\"claude\":true,\"claudeOutdated\":false,\"codex\":true}\n");

    // Only the six groups and only notify; no backups and no saved program.
    Sorted want = Sorted::object();
    // The command quotes the copied engine's path and passes `hook claude`. Each event gets
    // exactly one group with timeout 5.
    const std::string command = "\"" + copy().string() + "\" hook claude";
    for (std::string_view event : hooks::kHookEvents)
        want["hooks"][std::string(event)] = Sorted::parse(R"([{"hooks":[{"type":"command","command":)" +
                                                          Sorted(command).dump() + R"(,"timeout":5}]}])");
    // Compared byte for byte: the settings file is the pretty form of the expected object plus a
    // trailing newline.
    EXPECT_EQ(read_file(settings_path()), pv::json::pretty(want) + "\n");
    // With no earlier config, the whole file is just the notify line.
    EXPECT_EQ(read_file(config_path()), "notify = [\"" + copy().string() + "\", \"hook\", \"codex\"]\n");
    EXPECT_EQ(names_in(home() / ".claude"), std::set<std::string>{"settings.json"});
    EXPECT_EQ(names_in(home() / ".codex"), std::set<std::string>{"config.toml"});
    // No notify program existed before, so nothing is saved.
    EXPECT_FALSE(fs::exists(previous_path()));
    EXPECT_EQ(names_in(support() / "bin"), std::set<std::string>{"pyrvane-engine"});
    // The copy is byte-identical to the built engine at PV_ENGINE_BIN.
    EXPECT_EQ(read_file(copy()), read_file(PV_ENGINE_BIN));
}

TEST_F(Hooks, InstallKeepsTheUsersOwnAndUninstallRestoresIt) {
    // Stop holds the user's own group and SessionStart only an engine command from an older path.
    // The number n checks that a large value survives the rewrite.
    const std::string user_settings =
        R"({"model":"opus","hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"}]}],)"
        R"("SessionStart":[{"hooks":[{"type":"command","command":"\"/old/bin/pyrvane-engine\" hook claude"}]}]},)"
        R"("n":1.5e300})";
    // A leading comment, a trailing comment after notify and a table after it check that install
    // changes only the notify value.
    const std::string user_config =
        "# mine\nmodel = \"o3\"\nnotify = [\"notify-send\", \"done\"] # ping\n\n[tui]\n";
    fs::create_directories(home() / ".claude");
    fs::create_directories(home() / ".codex");
    std::ofstream(settings_path()) << user_settings;
    std::ofstream(config_path()) << user_config;

    Ran ran = run({"install"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The user's notify program is announced first, then one backup per existing file, then the
    // usual install lines.
    EXPECT_EQ(without_times(ran.out),
              "Codex: your existing notify program will still run: notify-send done\n" +
                  backed_up(settings_path()) + backed_up(config_path()) + install_lines());
    const Sorted after = settings();
    EXPECT_EQ(after["model"], "opus");
    EXPECT_EQ(after["n"], 1.5e300);
    EXPECT_FALSE(after["hooks"].contains("SessionStart"));  // held only an engine group
    EXPECT_EQ(after["hooks"]["Stop"][0]["hooks"][0]["command"], "say done");
    // The user's group stays first and the engine group is appended after it, giving 2.
    EXPECT_EQ(after["hooks"]["Stop"].size(), 2u);
    // Only the array changes; the # ping comment and the rest of the file keep their bytes.
    EXPECT_EQ(read_file(config_path()), "# mine\nmodel = \"o3\"\nnotify = [\"" + copy().string() +
                                            "\", \"hook\", \"codex\"] # ping\n\n[tui]\n");
    // The old notify array is saved as compact JSON.
    EXPECT_EQ(read_file(previous_path()), R"(["notify-send","done"])");
    // Every other entry in .claude is a backup holding the user's original bytes.
    for (const auto& name : names_in(home() / ".claude")) {
        if (name != "settings.json") {
            EXPECT_EQ(read_file(home() / ".claude" / name), user_settings);
        }
    }

    // Again: one engine group per event, and the saved program stays.
    ran = run({"install"});
    ASSERT_EQ(ran.status, 0);
    // This time there is no will-still-run line, but both files are backed up again.
    EXPECT_EQ(without_times(ran.out),
              backed_up(settings_path()) + backed_up(config_path()) + install_lines());
    for (const auto& [event, n] : engine_entries(settings())) EXPECT_EQ(n, 1) << event;
    EXPECT_EQ(read_file(previous_path()), R"(["notify-send","done"])");
    // settings.json plus one backup from each of the two installs.
    EXPECT_EQ(names_in(home() / ".claude").size(), 3u);

    ran = run({"uninstall"});
    ASSERT_EQ(ran.status, 0);
    // Six hooks is one engine hook per event. The Codex line says the saved program was restored,
    // and both files are backed up before being written.
    EXPECT_EQ(without_times(ran.out),
              "Claude Code: removing 6 Pyrvane hook(s)\n"
              "Codex: restored your previous notify program\n" +
                  backed_up(settings_path()) + backed_up(config_path()));
    // The config comes back byte for byte, comments included.
    EXPECT_EQ(read_file(config_path()), user_config);
    // Settings compare as parsed JSON, so the layout may differ. The engine-only SessionStart
    // stays gone and only the user's Stop group is left.
    EXPECT_EQ(settings(),
              Sorted::parse(R"({"model":"opus","n":1.5e300,)"
                            R"("hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"}]}]}})"));
    EXPECT_FALSE(fs::exists(previous_path()));
    expect_status(false, false, false);

    // Nothing left to take out: no writes, no backups.
    expect_run({"uninstall"}, "Claude Code: removing 0 Pyrvane hook(s)\nCodex: Pyrvane is not installed\n");
    // Four entries means the no-op uninstall made no backup: settings.json plus backups from two
    // installs and one uninstall.
    EXPECT_EQ(names_in(home() / ".claude").size(), 4u);
}

// Dotfile managers keep the real files elsewhere behind links: install and
// uninstall change the files the links point to, in their own folders with
// the backups beside them, and the links stay links.
TEST_F(Hooks, InstallAndUninstallThroughLinks) {
    const std::string user_settings =
        R"({"model":"opus","hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"}]}]}})";
    const std::string user_config = "model = \"o3\"\n";
    const fs::path dotfiles = tmp_.path() / "dotfiles";
    const fs::path real_settings = dotfiles / "claude" / "settings.json";
    const fs::path real_config = dotfiles / "codex" / "config.toml";
    fs::create_directories(real_settings.parent_path());
    fs::create_directories(real_config.parent_path());
    std::ofstream(real_settings) << user_settings;
    std::ofstream(real_config) << user_config;
    // Mode 0640 is checked after install to show that the rewritten target keeps its permissions.
    fs::permissions(real_settings, fs::perms(0640));
    fs::create_directories(home() / ".claude");
    fs::create_directories(home() / ".codex");
    fs::create_symlink(real_settings, settings_path());                     // absolute
    // Resolved from home/.codex: two levels up is the temp root, then into dotfiles.
    fs::create_symlink("../../dotfiles/codex/config.toml", config_path());  // relative, through a second hop
    auto expect_links_kept = [&] {
        EXPECT_TRUE(fs::is_symlink(settings_path()));
        EXPECT_TRUE(fs::is_symlink(config_path()));
        EXPECT_EQ(names_in(home() / ".claude"), std::set<std::string>{"settings.json"});
        EXPECT_EQ(names_in(home() / ".codex"), std::set<std::string>{"config.toml"});
    };

    Ran ran = run({"install"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The backup lines name the real files, not the links.
    EXPECT_EQ(without_times(ran.out), backed_up(real_settings) + backed_up(real_config) + install_lines());
    expect_links_kept();
    for (const auto& [event, n] : engine_entries(settings())) EXPECT_EQ(n, 1) << event;
    EXPECT_EQ(Sorted::parse(read_file(real_settings))["model"], "opus");
    EXPECT_EQ(notify(), (std::vector<std::string>{copy().string(), "hook", "codex"}));
    EXPECT_EQ(fs::status(real_settings).permissions(), fs::perms(0640));
    EXPECT_EQ(names_in(real_settings.parent_path()).size(), 2u);  // the file and its backup
    EXPECT_EQ(names_in(real_config.parent_path()).size(), 2u);
    // A backup's name starts with its target's file name, so one starting with "settings" is the
    // settings backup.
    for (const fs::path& folder : {real_settings.parent_path(), real_config.parent_path()})
        for (const auto& name : names_in(folder)) {
            if (name.find("pyrvane-backup") != std::string::npos) {
                EXPECT_EQ(read_file(folder / name),
                          name.starts_with("settings") ? user_settings : user_config);
            }
        }

    ran = run({"uninstall"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    expect_links_kept();
    // The user's settings come back as JSON and the config byte for byte, still behind the links.
    EXPECT_EQ(Sorted::parse(read_file(real_settings)), Sorted::parse(user_settings));
    EXPECT_EQ(read_file(real_config), user_config);
    expect_status(false, false, false);
}

TEST_F(Hooks, OutdatedInstallIsRepaired) {
    std::string hooks_json;
    // Three of the six events hold an engine command from another path, with no type and no
    // timeout.
    for (const char* event : {"PermissionRequest", "Stop", "PostToolUse"})
        hooks_json += std::string(hooks_json.empty() ? "" : ",") + "\"" + event +
                      R"(":[{"hooks":[{"command":"/x/pyrvane-engine hook claude"}]}])";
    fs::create_directories(home() / ".claude");
    std::ofstream(settings_path()) << "{\"hooks\":{" << hooks_json << "}}";
    // A partial engine install reads as claude false with claudeOutdated true; Codex was never
    // set.
    expect_status(false, true, false);
    ASSERT_EQ(run({"install"}).status, 0);
    expect_status(true, false, true);
    // Install replaces the old entries instead of adding beside them, leaving exactly one per
    // event.
    for (const auto& [event, n] : engine_entries(settings())) EXPECT_EQ(n, 1) << event;
}

TEST_F(Hooks, NotifyValues) {
    struct Row {
        const char* name;
        std::string config;
        std::string uninstall_before;  // uninstall's Codex line before any install
        std::string install_line;      // the will-still-run line, if any
        std::string uninstall_after;   // uninstall's Codex line after install
        std::string config_after;      // the configuration after that uninstall
        bool delete_previous = false;  // the saved program deleted by hand before uninstall
    };
    const Row kRows[] = {
        {"notify-1.1 a text is replaced, never saved", "notify = \"say\"\n",
         "Codex: Pyrvane is not installed\n", "", "Codex: removed notify\n", ""},
        {"notify-1.2 an empty array is saved and restored", "notify = []\n",
         "Codex: Pyrvane is not installed\n", "Codex: your existing notify program will still run: \n",
         "Codex: restored your previous notify program\n", "notify = []\n"},
        {"notify-1.3 the saved program deleted by hand", "a = 1\nnotify = [\"x\"]\n",
         "Codex: Pyrvane is not installed\n", "Codex: your existing notify program will still run: x\n",
         "Codex: removed notify\n", "a = 1\n", true},
    };
    // Each row starts from an empty profile and an empty support folder, so a saved program or
    // backups from the last row cannot leak in.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(home());
        fs::remove_all(local());
        fs::create_directories(home() / ".codex");
        std::ofstream(config_path()) << row.config;

        // With no settings.json, uninstall prints no Claude Code line, only the Codex one.
        expect_run({"uninstall"}, row.uninstall_before);
        Ran ran = run({"install"});
        ASSERT_EQ(ran.status, 0);
        // Only the config existed before, so only its backup is printed.
        EXPECT_EQ(without_times(ran.out), row.install_line + backed_up(config_path()) + install_lines());
        // The saved file exists exactly when a will-still-run line was printed: a text value is
        // not saved, an empty array is.
        EXPECT_EQ(fs::exists(previous_path()), !row.install_line.empty());
        if (row.delete_previous) fs::remove(previous_path());
        ran = run({"uninstall"});
        ASSERT_EQ(ran.status, 0);
        // Install created settings.json, so uninstall now removes 6 hooks and backs that file up
        // too.
        EXPECT_EQ(without_times(ran.out), "Claude Code: removing 6 Pyrvane hook(s)\n" + row.uninstall_after +
                                              backed_up(settings_path()) + backed_up(config_path()));
        // An empty array comes back as written. A removed notify leaves the other keys, or an
        // empty file when notify was the only line.
        EXPECT_EQ(read_file(config_path()), row.config_after);
    }
}

TEST_F(Hooks, BadInputWritesNothing) {
    struct Row {
        const char* name;
        const char* command;
        std::optional<std::string> settings;
        std::optional<std::string> config;
        std::string err;  // standard error, or its start when it ends in "..."
        std::string out;  // lines printed before the failure
    };
    const Row kRows[] = {
        {"bad-1.1 invalid JSON", "install", "{\"hooks\":", std::nullopt,
         "Error: ~/.claude/settings.json is not valid JSON\n\nCaused by:\n    ...", ""},
        {"bad-1.2 not an object", "install", "[]", std::nullopt,
         "Error: ~/.claude/settings.json is not a JSON object\n", ""},
        {"bad-1.3 hooks of the wrong type", "install", R"({"hooks":[]})", std::nullopt,
         "Error: settings.hooks is not an object\n", ""},
        {"bad-1.4 an event of the wrong type", "install", R"({"hooks":{"Stop":{"hooks":[]}}})", std::nullopt,
         "Error: hook list is not an array\n", ""},
        {"bad-1.5 invalid TOML", "install", "{}", "notify = [\n",
         "Error: ~/.codex/config.toml is not valid TOML\n\nCaused by:\n    Error while parsing array: ...",
         ""},
        {"bad-1.6 TOML that is not UTF-8", "install", std::nullopt, "# caf\xe9\n",
         "Error: ~/.codex/config.toml is not valid TOML\n\nCaused by:\n    Encountered invalid utf-8 "
         "sequence at line 1 "
         "column 5\n",
         ""},
        {"bad-2.1 uninstall: invalid JSON", "uninstall", "nope", "notify = [\"/a/pyrvane-engine\"]\n",
         "Error: ~/.claude/settings.json is not valid JSON\n\nCaused by:\n    ...", ""},
        {"bad-2.2 uninstall: invalid TOML", "uninstall", "{}", "= 1\n",
         "Error: ~/.codex/config.toml is not valid TOML\n\nCaused by:\n    ...",
         "Claude Code: removing 0 Pyrvane hook(s)\n"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(home());
        fs::remove_all(local());
        fs::create_directories(home() / ".claude");
        fs::create_directories(home() / ".codex");
        if (row.settings) std::ofstream(settings_path()) << *row.settings;
        if (row.config) std::ofstream(config_path()) << *row.config;

        Ran ran = run({row.command});
        // Every row fails with status 1.
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, row.out);
        // A trailing "..." turns the check into a prefix match on the text before it.
        if (row.err.ends_with("...")) {
            EXPECT_TRUE(ran.err.starts_with(row.err.substr(0, row.err.size() - 3))) << ran.err;
        } else {
            EXPECT_EQ(ran.err, row.err);
        }
        // No backup and no temporary file: each folder holds exactly what the row wrote, or
        // nothing.
        EXPECT_EQ(names_in(home() / ".claude").size(), row.settings ? 1u : 0u);
        EXPECT_EQ(names_in(home() / ".codex").size(), row.config ? 1u : 0u);
        if (row.settings) {
            EXPECT_EQ(read_file(settings_path()), *row.settings);
        }
        if (row.config) {
            EXPECT_EQ(read_file(config_path()), *row.config);
        }
        // A failed run saves no notify program.
        EXPECT_FALSE(fs::exists(previous_path()));
    }
}

// Root writes anywhere, so the folder that cannot take a file is made by
// putting something of the wrong kind in the way: a folder where the
// configuration goes, or a file where its folder goes.
TEST_F(Hooks, FailedSecondWriteRestoresTheFirst) {
    const std::string user_settings = R"({"model":"opus"})";
    struct Row {
        const char* name;
        bool settings_existed;
        bool folder_at_config;  // else a file at ~/.codex
        std::string err;
    };
    const Row kRows[] = {
        {"ro-1 a folder at config.toml", true, true,
         "Error: replacing \"{home}/.codex/config.toml\"\n\nCaused by:\n    Is a directory\n"},
        {"ro-2 a file at .codex", true, false,
         "Error: creating {home}/.codex\n\nCaused by:\n    Not a directory\n"},
        {"ro-3 a file at .codex, no settings before", false, false,
         "Error: creating {home}/.codex\n\nCaused by:\n    Not a directory\n"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(home());
        fs::create_directories(home() / ".claude");
        if (row.settings_existed) std::ofstream(settings_path()) << user_settings;
        // ro-1 makes config.toml a folder, so replacing it fails. ro-2 and ro-3 make .codex a
        // file, so creating the folder fails.
        if (row.folder_at_config)
            fs::create_directories(config_path());
        else
            std::ofstream(home() / ".codex") << "in the way";

        Ran ran = run({"install"});
        EXPECT_EQ(ran.status, 1);
        std::string want = row.err;
        // Puts the temp home path in place of the row's {home}; each row has exactly one.
        want.replace(want.find("{home}"), 6, home().string());
        EXPECT_EQ(ran.err, want);
        // The settings backup is printed before the Codex step fails; with no settings before,
        // nothing is printed.
        EXPECT_EQ(without_times(ran.out), row.settings_existed ? backed_up(settings_path()) : "");
        if (row.settings_existed) {
            // The settings written first are put back to the user's bytes after the Codex step
            // fails.
            EXPECT_EQ(read_file(settings_path()), user_settings);
            std::set<std::string> names = names_in(home() / ".claude");
            ASSERT_EQ(names.size(), 2u);  // the file and its backup, no temporary file
            for (const auto& name : names) {
                EXPECT_EQ(read_file(home() / ".claude" / name), user_settings);
            }
        } else {
            // A settings file that did not exist before does not exist after the failure.
            EXPECT_FALSE(fs::exists(settings_path()));
        }
    }
}

TEST_F(Hooks, ConcurrentInstallsLeaveOneEntryPerEvent) {
    fs::create_directories(home() / ".codex");
    std::ofstream(config_path()) << "notify = [\"notify-send\"]\n";
    std::vector<std::thread> runs;
    // Four installs run at once, each a separate engine process started from its own thread.
    std::vector<Ran> results(4);
    for (std::size_t k = 0; k < results.size(); ++k)
        runs.emplace_back([this, k, &results] { results[k] = run({"install"}); });
    for (auto& t : runs) t.join();
    for (const Ran& ran : results) EXPECT_EQ(ran.status, 0) << ran.err;
    for (const auto& [event, n] : engine_entries(settings())) EXPECT_EQ(n, 1) << event;
    EXPECT_EQ(notify(), (std::vector<std::string>{copy().string(), "hook", "codex"}));
    // The saved program is still the user's, not the engine's own notify that an earlier install
    // finished writing.
    EXPECT_EQ(read_file(previous_path()), R"(["notify-send"])");
    expect_status(true, false, true);
}

TEST_F(Hooks, UnknownWords) {
    struct Row {
        const char* name;
        std::vector<std::string> words;
        std::string err;
    };
    const Row kRows[] = {
        {"word-1 unknown", {"bogus"}, "Error: unknown hooks command: bogus\n"},
        {"word-2 empty", {""}, "Error: unknown hooks command: \n"},
        {"word-3 case matters", {"Install"}, "Error: unknown hooks command: Install\n"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Ran ran = run(row.words);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, row.err);
    }
    // A bad word fails before the support folder, or even LOCALAPPDATA, is made.
    EXPECT_FALSE(fs::exists(local()));
}

TEST_F(Hooks, RemoveAll) {
    // Nothing installed and no support folder: nothing printed, nothing left.
    expect_run({"remove-all"}, "");
    EXPECT_FALSE(fs::exists(support()));

    ASSERT_EQ(run({"install"}).status, 0);
    Ran ran = run({"remove-all"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // After the two removals, remove-all deletes the support folder and prints its path.
    EXPECT_EQ(without_times(ran.out), "Claude Code: removing 6 Pyrvane hook(s)\nCodex: removed notify\n" +
                                          backed_up(settings_path()) + backed_up(config_path()) + "Removed " +
                                          support().string() + "\n");
    EXPECT_FALSE(fs::exists(support()));
    // Only the support folder goes; the LOCALAPPDATA folder above it stays.
    EXPECT_TRUE(fs::exists(local()));
    expect_status(false, false, false);

    // A settings file that does not parse stops it before anything is deleted.
    ASSERT_EQ(run({"install"}).status, 0);
    std::ofstream(settings_path()) << "{";
    ran = run({"remove-all"});
    EXPECT_EQ(ran.status, 1);
    // The copied engine still exists, so the support folder was not removed.
    EXPECT_TRUE(fs::exists(copy()));
}

// remove-all stops whatever driver serves this support folder while the
// folder is still there: the driver program runs its stop for the socket.
TEST_F(Hooks, RemoveAllStopsTheDriverFirst) {
    const fs::path log = tmp_.path() / "driver.log";
    const fs::path runtime = tmp_.path() / "run";
    // PYRVANE_CUA_BIN selects the fake driver, which writes its arguments to PV_FAKE_CUA_LOG. The
    // [present] mark in the expected log is tied to the support folder given in PV_FAKE_CUA_WATCH.
    extra_env_ = {std::string("PYRVANE_CUA_BIN=") + PV_FAKE_CUA_DRIVER_BIN, "PV_FAKE_CUA_LOG=" + log.string(),
                  "PV_FAKE_CUA_WATCH=" + support().string(), "XDG_RUNTIME_DIR=" + runtime.string()};
    ASSERT_EQ(run({"install"}).status, 0);
    Ran ran = run({"remove-all"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_FALSE(fs::exists(support()));
    // The socket the stop must name: under XDG_RUNTIME_DIR/pyrvane, named from the support
    // folder's pipe name.
    const fs::path socket = platform::socket_path(runtime / "pyrvane", computer::driver_pipe_name(support()));
    EXPECT_EQ(read_file(log), "stop --socket " + socket.string() + " [present]\n");
}

// The agents read their settings from their own folder variables when set;
// the hooks go there, and the messages name the real files.
TEST_F(Hooks, AgentFolderVariables) {
    const fs::path claude_dir = tmp_.path() / "claude-config";
    const fs::path codex_dir = tmp_.path() / "codex-home";
    extra_env_ = {"CLAUDE_CONFIG_DIR=" + claude_dir.string(), "CODEX_HOME=" + codex_dir.string()};
    // The messages name files in both variable folders, which the test never created, so install
    // makes them.
    expect_run({"install"}, kAdded + (claude_dir / "settings.json").string() + "\nCodex: set notify in " +
                                (codex_dir / "config.toml").string() + "\n" + kRestart);
    EXPECT_FALSE(fs::exists(home() / ".claude"));
    EXPECT_FALSE(fs::exists(home() / ".codex"));
    expect_status(true, false, true);

    // A broken settings file in CLAUDE_CONFIG_DIR fails install, and the error names its full path
    // instead of the ~ form.
    std::ofstream(claude_dir / "settings.json") << "[";
    Ran ran = run({"install"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(
        ran.err.starts_with("Error: " + (claude_dir / "settings.json").string() + " is not valid JSON\n"))
        << ran.err;

    // Relative values are not where the agent looks from here: the usual places.
    extra_env_ = {"CLAUDE_CONFIG_DIR=rel", "CODEX_HOME=rel"};
    // Relative folder values are ignored, so the files go to the usual places under home.
    expect_run({"install"}, install_lines());
}

// The commands as the agents run them: Claude Code hands its hook command to
// the shell with the event on standard input; Codex runs the notify words
// with the notification as one more argument. The support folder's path is
// chosen to need every kind of quoting.
class HooksEndToEnd : public Hooks {
protected:
    // Spaces, double quotes, $HOME, backticks, a backslash, single quotes and %u. A command quoted
    // wrongly would split, expand or run part of this path.
    fs::path local() const override { return tmp_.path() / "lo cal \"q\" $HOME `true` \\n 'x' %u"; }
};

TEST_F(HooksEndToEnd, InstalledCommandsWriteEvents) {
    const fs::path marker = tmp_.path() / "previous-ran.txt";
    fs::create_directories(home() / ".codex");
    // The user's notify is sh -c writing its first argument to the marker, so the test can see the
    // Codex notification reach the old program.
    std::ofstream(config_path()) << "notify = [\"/bin/sh\", \"-c\", \"printf %s \\\"$1\\\" > '" +
                                        marker.string() + "'\", \"sh\"]\n";
    ASSERT_EQ(run({"install"}).status, 0);

    const Sorted all = settings();
    for (std::string_view event : hooks::kHookEvents) {
        SCOPED_TRACE(std::string(event));
        const std::string command = all["hooks"][std::string(event)][0]["hooks"][0]["command"];
        const std::string id = "e2e-" + std::string(event);
        // Runs the settings command through /bin/sh -c with a Stop payload on standard input.
        // session_id differs per event, so each run leaves its own event file.
        Ran ran = testing_support::run_process(
            {"/bin/sh", "-c", command},
            R"({"session_id":")" + id + R"(","hook_event_name":"Stop","last_assistant_message":"done"})",
            env());
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        const fs::path event_file = support() / "events" / ("claude-" + id + ".json");
        ASSERT_TRUE(fs::exists(event_file));
        // The Stop payload leaves the session in the waiting state.
        EXPECT_NE(read_file(event_file).find(R"("state":"waiting")"), std::string::npos);
    }

    std::vector<std::string> argv = notify();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], copy().string());
    const std::string notification =
        R"({"type":"agent-turn-complete","thread-id":"t-1","last-assistant-message":"ok"})";
    argv.push_back(notification);
    // Codex's notify words plus the notification as one more argument.
    Ran ran = testing_support::run_process(argv, "", env());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_NE(read_file(support() / "events/codex-t-1.json").find(R"("message":"ok")"), std::string::npos);

    // The program Codex had before gets the same notification.
    for (int i = 0; i < 100 && read_file(marker).empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_file(marker), notification);
}

}  // namespace
