// The App's pure helpers: the problem report, the diagnostic lines, the task
// folder, the hooks status, picked images, the reply recipient and program
// files.
#include "app/report_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "os/first_existing_file.h"
#include "support/temp_dir.h"

namespace {

using desktop_test::TempDir;
using model::HookState;

// Sets only id and kind. A `host` string fills HostApp's second member and a `via` string fills
// Route's second member; the report prints these as "<host> via <route>".
model::Agent agent(std::string id, std::string kind, std::optional<std::string> host = std::nullopt,
                   std::optional<std::string> via = std::nullopt) {
    model::Agent a;
    a.id = std::move(id);
    a.kind = std::move(kind);
    if (host) a.host = model::HostApp{{}, *host, 1, {}};
    if (via) a.route = model::Route{{}, *via, std::nullopt};
    return a;
}

// Undoes percent-encoding for the checks. Each '%' followed by two characters becomes the byte
// those hex digits give, e.g. "%20" becomes a space and "%C3%97" becomes the two bytes of "×".
// Every other character is copied.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound requires both digits to exist, so a '%' among the last two characters is
        // copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() + 0) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            // Skips the two digits just read; the loop's own increment then steps past them.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

TEST(ProblemReport, NoAgents) {
    // With an empty agent list, both the agents line and the terminals line read "none".
    std::string link = app::compose_problem_report({});
    std::string head = "mailto:" + std::string(app::kSupportAddress) +
                       "?subject=Vesmark%20Pyrvane%200.6.16%3A%20a%20problem&body=";
    // rfind at position 0 only tests whether the link starts with `head`.
    ASSERT_EQ(link.rfind(head, 0), 0u) << link;
    std::string body = link.substr(head.size());
    // The body must carry no raw space or newline. The separator line appears encoded as
    // %0A---%0A.
    EXPECT_EQ(body.find(' '), std::string::npos);
    EXPECT_EQ(body.find('\n'), std::string::npos);
    EXPECT_NE(body.find("%0A---%0A"), std::string::npos);
    // The decoded body holds a question, two empty lines for the answer, the separator, then the
    // version, platform, agents and terminals lines.
    EXPECT_EQ(percent_decode(body),
              "What happened, and what did you expect?\n\n\n---\nVesmark Pyrvane 0.6.16\nLinux x86_64\n"
              "Agents: none\nTerminals: none\n");
}

TEST(ProblemReport, SummariesAndEncoding) {
    // Two agents share a kind, host and route, and two have neither. The summaries therefore group
    // counts, and the two agents without a host or route show as "? via none ×2".
    std::vector<model::Agent> agents = {agent("1", "claude", "kitty", "pty"), agent("2", "codex"),
                                        agent("3", "claude", "kitty", "pty"), agent("4", "new~kind-x")};
    std::string link = app::compose_problem_report(agents);
    std::string body = link.substr(link.find("&body=") + 6);
    std::string text = percent_decode(body);
    // Known kinds get display names, while an unknown kind keeps its text with only the first
    // letter upper-cased. Groups are listed with "×n".
    EXPECT_NE(text.find("Agents: Claude Code \u00D72, Codex \u00D71, New~kind-x \u00D71\n"),
              std::string::npos)
        << text;
    // Terminal groups come out sorted by text, and '?' sorts before any letter.
    EXPECT_NE(text.find("Terminals: ? via none \u00D72, kitty via pty \u00D72\n"), std::string::npos) << text;
    // "~" and "-" stay; "×" is its UTF-8 bytes, upper-case hex.
    EXPECT_NE(body.find("New~kind-x%20%C3%971"), std::string::npos) << body;
    EXPECT_EQ(app::summarize_texts({}), "none");
    // summarize_texts sorts, then counts. {"b","a","b"} gives "a ×1, b ×2", and an empty list
    // gives "none".
    EXPECT_EQ(app::summarize_texts({"b", "a", "b"}), "a \u00D71, b \u00D72");
}

TEST(Diagnostics, SessionLines) {
    model::Agent tmux = agent("t1", "claude", std::nullopt, "tmux");
    tmux.state = model::AgentState::NeedsInput;
    tmux.tmux = model::TmuxPane{{}, std::nullopt, "main:1.0", "%3"};
    model::Agent pty = agent("p1", "codex", std::nullopt, "pty");
    pty.route->session = "pv-9";
    pty.state = model::AgentState::Working;
    model::Agent bare = agent("b1", "amp");
    // Each line reads "- id state via route". A tmux route adds the pane's target and a pty route
    // adds the session name. An agent with no route and a state never set reads "Unknown via
    // none".
    EXPECT_EQ(app::describe_sessions(std::vector<model::Agent>{tmux, pty, bare}),
              (std::vector<std::string>{"- t1 NeedsInput via tmux pane main:1.0",
                                        "- p1 Working via pty session pv-9", "- b1 Unknown via none"}));
}

TEST(Diagnostics, AskTaskLines) {
    model::TaskLink bare;
    bare.kind = "claude";
    model::TaskLink full = bare;
    full.started_at = "2026-01-02T03:04:05Z";
    full.session = "pv-1";
    full.agent_id = "a1";
    full.seen_at = "2026-01-02T03:05:00Z";
    // A link with no start time or session prints "?" and "none". The agent and seen parts appear
    // only when they are set. Only the text up to "shows: " is checked.
    auto lines = app::ask_task_lines(std::vector<model::TaskLink>{bare, full}, {});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("- claude, started ?, session none, shows: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("- claude, started 2026-01-02T03:04:05Z, session pv-1, agent a1, seen "
                             "2026-01-02T03:05:00Z, shows: ",
                             0),
              0u)
        << lines[1];
}

// default_task_folder returns an error text or nothing. It creates a folder only when the path is
// the default under the given home, so another path gets no error and is not created.
TEST(TaskFolder, CreatesOnlyTheDefault) {
    TempDir dir;
    auto home = dir.path / "home";
    auto folder = app::default_task_folder_path(home);
    EXPECT_EQ(folder, home / "Documents" / "Pyrvane Tasks");
    EXPECT_FALSE(app::default_task_folder(dir.path / "elsewhere", home));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "elsewhere"));
    // The default folder is created even though neither home nor its Documents folder existed
    // before.
    EXPECT_FALSE(app::default_task_folder(folder, home));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // An existing folder is left alone, even unwritable.
    std::filesystem::create_directories(dir.path / "ro");
    ::chmod((dir.path / "ro").c_str(), 0500);
    // Mode 0500 removes write permission, yet the call returns no error because the folder already
    // exists.
    EXPECT_FALSE(app::default_task_folder(dir.path / "ro", dir.path / "ro"));
    // A default folder that cannot be made says why.
    auto blocked_home = dir.path / "file-home";
    // A plain file sits where home should be, so the default folder cannot be made below it and
    // the error begins "Couldn't create <path>: ".
    desktop_test::write_file(blocked_home, "x");
    auto error = app::default_task_folder(app::default_task_folder_path(blocked_home), blocked_home);
    ASSERT_TRUE(error);
    EXPECT_EQ(
        error->rfind("Couldn't create " + app::default_task_folder_path(blocked_home).string() + ": ", 0), 0u)
        << *error;
    ::chmod((dir.path / "ro").c_str(), 0700);
}

TEST(HooksStatus, Table) {
    struct Case {
        const char* text;
        HookState claude;
        HookState codex;
    };
    const Case cases[] = {
        {"not json", HookState::Off, HookState::Off},
        {"[true]", HookState::Off, HookState::Off},
        {R"({"claude":true,"codex":"true"})", HookState::On, HookState::Off},
        {R"({"claude":true,"claudeOutdated":true,"codex":false,"codexOutdated":true})",
         HookState::NeedsUpdate, HookState::NeedsUpdate},
        {R"({"claude":true,"claudeOutdated":false,"codex":true})", HookState::On, HookState::On},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The result always holds both kinds. Text that is not a JSON object gives Off for both.
        // Only the boolean true turns a kind On; the string "true" does not. A true "...Outdated"
        // flag gives NeedsUpdate whatever the kind's own value.
        auto states = app::hooks_state_from_status(c.text);
        EXPECT_EQ(states.size(), 2u);
        EXPECT_EQ(states["claude"], c.claude);
        EXPECT_EQ(states["codex"], c.codex);
    }
}

TEST(PickedImages, Table) {
    using Paths = std::vector<std::filesystem::path>;
    // Files are kept by extension, ignoring case so ".PNG" passes, and in their original order;
    // ".txt" is dropped.
    auto kept = app::check_picked_images(Paths{"/a/x.PNG", "/a/y.txt", "/a/z.jpeg", "/a/w.webp", "/a/v.gif"});
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, (Paths{"/a/x.PNG", "/a/z.jpeg", "/a/w.webp", "/a/v.gif"}));
    // Paths were given but none is an image, so the result is an error. A file named "png" has no
    // extension and fails. Empty input is not an error.
    auto none = app::check_picked_images(Paths{"/a/y.txt", "/a/png"});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "Only PNG, JPEG, GIF and WebP images can be added.");
    auto empty = app::check_picked_images(Paths{});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(Recipient, KeepOrPick) {
    // The current id is kept only if that agent is live. Otherwise the first live agent is picked,
    // and with none live, an unset `live` counting as not live, nullopt comes back.
    std::vector<model::Agent> agents = {agent("dead", "claude"), agent("l1", "claude"), agent("l2", "codex")};
    agents[0].live = false;
    agents[1].live = true;
    agents[2].live = true;
    EXPECT_EQ(app::keep_or_pick_recipient(agents, std::string("l2")), "l2");
    EXPECT_EQ(app::keep_or_pick_recipient(agents, std::string("dead")), "l1");
    EXPECT_EQ(app::keep_or_pick_recipient(agents, std::string("gone")), "l1");
    EXPECT_EQ(app::keep_or_pick_recipient(agents, std::nullopt), "l1");
    agents[1].live.reset();
    agents[2].live = false;
    EXPECT_EQ(app::keep_or_pick_recipient(agents, std::string("l1")), std::nullopt);
}

TEST(ProgramFiles, FirstExistingFile) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "dir-name");
    desktop_test::write_file(dir.path / "second", "x");
    desktop_test::write_file(dir.path / "third", "x");
    std::string_view names[] = {"missing", "dir-name", "second", "third"};
    // Names are tried in order. A missing name and a directory are both skipped, so "second" wins
    // over "third".
    EXPECT_EQ(os::first_existing_file(dir.path, names), dir.path / "second");
    std::string_view none[] = {"missing", "dir-name"};
    EXPECT_EQ(os::first_existing_file(dir.path, none), std::nullopt);
}

}  // namespace
