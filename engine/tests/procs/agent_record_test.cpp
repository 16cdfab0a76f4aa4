// Whole Agent records: an agent process with every source, the sessions of
// the desktop applications (title precedence), and the ambiguity pass.
#include "procs/agent_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proc_table_rows.h"

namespace {

using model::Agent;
using model::AgentKind;
using model::AgentState;
using model::SessionMatch;
using model::StateSource;
using testing_support::proc;
using testing_support::table_of;

// Empty inputs for calls where no hosted session, pane or client should apply.
const std::vector<model::Session> kNoSessions;
const procs::TmuxPanes kNoPanes;
const procs::TmuxClients kNoClients;

// process_agent merges the table entry, the Terminals and the facts into one Agent. The id is
// kind:pid:start, and the handle is the kind plus the ordinal.
TEST(ProcessAgent, WholeRecord) {
    procs::ProcTable table = table_of({
        proc(10, 0, "gnome-terminal-server"),
        proc(20, 10, "bash", {}, "pts/3"),
        proc(40, 20, "claude", {"claude", "--resume", "x"}, "pts/3", 1'772'841'600),
        proc(41, 40, "vesmark-bus", {"vesmark-bus", "mcp", "--agent", "pyrvane-7f3a"}, "pts/3"),
    });
    // The space in the folder name is kept, and the project is its last component.
    table.at(40).cwd = "/home/me/my app";
    const procs::Terminals t{table, kNoSessions, kNoPanes, kNoClients};

    model::SessionStatus transcript;
    transcript.state = AgentState::Waiting;
    transcript.since = 1000;
    transcript.title = "Fix the build";
    transcript.last_message = "Done.";
    transcript.session_id = "sid";
    // The live record for pid 40 says busy at 5000. It turns the transcript's Waiting since 1000
    // into Working since 5000, while the state source stays Transcript. Its app label becomes the
    // displayed source.
    const model::ClaudeLive live{40, "sid", "claude-desktop", "busy", 5000};
    procs::ProcessAgentFacts f;
    f.kind = AgentKind::Claude;
    f.ordinal = 2;
    // The program name and tty here become program_name and console_tty.
    f.info = platform::ProcessInfo{"claude", "/usr/bin/claude", "pts/3", 1'772'841'600, 40, 40};
    f.transcript = transcript;
    f.match = SessionMatch::Exact;
    f.live = &live;
    f.transcript_path = "/home/me/.claude/projects/x/sid.jsonl";

    // With no hosted session there is no route and no reply; the host is the terminal ancestor,
    // shown by its display name.
    const Agent a = procs::process_agent(t, table.at(40), f);
    EXPECT_EQ(a.id, "claude:40:1772841600");
    EXPECT_EQ(a.handle, "claude-2");
    EXPECT_EQ(a.pid, 40u);
    EXPECT_EQ(a.start_time, 1'772'841'600u);
    EXPECT_EQ(a.tty, "pts/3");
    EXPECT_EQ(a.cwd, "/home/me/my app");
    EXPECT_EQ(a.project, "my app");
    EXPECT_EQ(a.title, "Fix the build");
    EXPECT_EQ(a.session_id, "sid");
    EXPECT_EQ(a.state, AgentState::Working);  // the live file says busy
    EXPECT_EQ(a.state_since, 5000u);
    EXPECT_EQ(a.last_message, "Done.");
    EXPECT_EQ(a.bus_id, "pyrvane-7f3a");
    EXPECT_EQ(a.session_match, SessionMatch::Exact);
    EXPECT_EQ(a.source, "Claude Desktop");
    EXPECT_TRUE(a.live);
    ASSERT_TRUE(a.host);
    EXPECT_EQ(a.host->app, "GNOME Terminal");
    EXPECT_FALSE(a.tmux);
    EXPECT_TRUE(a.route.is_none());
    EXPECT_FALSE(a.can_reply);
    EXPECT_EQ(a.state_source, StateSource::Transcript);
    EXPECT_EQ(a.program_name, "claude");
    EXPECT_EQ(a.console_tty, "pts/3");
    EXPECT_EQ(a.transcript_path, f.transcript_path);

    // Under a hosted session it can be reached; without sources its state is unknown.
    const std::vector<model::Session> hosted = {{"work-1", 1, 1, 20, 1000}};
    // Default facts give ordinal 1, so the handle is "codex-1". With no transcript, hook or live
    // record the state is Unknown with source None, and with no info the program name is empty.
    procs::ProcessAgentFacts bare;
    bare.kind = AgentKind::Codex;
    bare.transcript_path = "/ignored";  // kept for claude only
    const Agent b = procs::process_agent({table, hosted, kNoPanes, kNoClients}, table.at(40), bare);
    EXPECT_EQ(b.id, "codex:40:1772841600");
    EXPECT_EQ(b.handle, "codex-1");
    EXPECT_EQ(b.route, (model::Route{model::Route::Pty{"work-1"}}));
    EXPECT_TRUE(b.can_reply);
    EXPECT_FALSE(b.host);
    EXPECT_EQ(b.state, AgentState::Unknown);
    EXPECT_EQ(b.state_source, StateSource::None);
    EXPECT_FALSE(b.source);
    EXPECT_FALSE(b.transcript_path);
    EXPECT_EQ(b.program_name, "");

    // A hook event newer than the transcript wins; the live file leaves its question alone.
    model::HookEvent hook;
    hook.source = "claude";
    hook.state = AgentState::NeedsInput;
    hook.question = "Allow?";
    hook.question_kind = model::QuestionKind::Permission;
    hook.at = 2000;
    f.hook = &hook;
    const Agent c = procs::process_agent(t, table.at(40), f);
    EXPECT_EQ(c.state, AgentState::NeedsInput);
    EXPECT_EQ(c.state_source, StateSource::Hook);
    EXPECT_EQ(c.question, "Allow?");
    EXPECT_EQ(c.state_since, 2000u);
    EXPECT_EQ(c.title, "Fix the build");
}

// The project is the last path component, ignoring a trailing slash. The root, an empty path and
// ".." give none, and a relative name is kept.
TEST(ProcessAgent, ProjectNames) {
    struct Row {
        const char* cwd;
        std::optional<std::string> project;
    };
    const Row kRows[] = {
        {"/home/me/app", "app"}, {"/home/me/app/", "app"}, {"/", std::nullopt},
        {"", std::nullopt},      {"/w/..", std::nullopt},  {"rel", "rel"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.cwd);
        EXPECT_EQ(procs::project_name(row.cwd), row.project);
    }
}

// Handles count per app label through the shared ordinals across every call below: codex-app-1 and
// -2, then claude-app-1 and cowork-1, then codex-app-3. Each call also records the agent id with
// its kind and transcript path in transcripts.
TEST(AppSessionAgent, ListedSessionsAndTitles) {
    procs::AppOrdinals ordinals;
    procs::AppTranscripts transcripts;
    model::SessionStatus with_title;
    with_title.title = "From the rollout";
    with_title.state = AgentState::NeedsInput;
    with_title.question = "Go?";
    with_title.question_kind = model::QuestionKind::Permission;
    with_title.prompt_id = "t-1";
    model::SessionStatus without_title;
    without_title.state = AgentState::Waiting;

    const procs::AppSession thread{"th-1", "/r/th-1.jsonl", "/w/site", "Own title", "Codex app", 9};
    const model::HostApp bundle{"Codex", 0, "/Applications/Codex.app", {}, {}};
    Agent a = procs::listed_app_session_agent(ordinals, transcripts, thread, with_title, bundle);
    // The id is kind:session:thread id, and the kind follows the app label.
    EXPECT_EQ(a.id, "codex:session:th-1");
    EXPECT_EQ(a.kind, AgentKind::Codex);
    EXPECT_EQ(a.handle, "codex-app-1");
    EXPECT_EQ(a.title, "From the rollout");  // the rollout's title wins
    EXPECT_EQ(a.state, AgentState::NeedsInput);
    // The rollout's permission question is reported with kind Other, and its prompt id and detail
    // are not carried over.
    EXPECT_EQ(a.question_kind, model::QuestionKind::Other);
    EXPECT_FALSE(a.prompt_id);
    EXPECT_FALSE(a.question_detail);
    EXPECT_EQ(a.cwd, "/w/site");
    EXPECT_EQ(a.project, "site");
    EXPECT_EQ(a.source, "Codex app");
    EXPECT_EQ(a.session_match, SessionMatch::Exact);
    EXPECT_EQ(a.state_source, StateSource::Transcript);
    EXPECT_FALSE(a.live);
    // The given bundle becomes the host; with no process the pid stays 0.
    EXPECT_EQ(a.host, bundle);
    EXPECT_EQ(a.pid, 0u);
    EXPECT_TRUE(a.route.is_none());
    EXPECT_FALSE(a.can_reply);
    EXPECT_EQ(transcripts.at(a.id), std::pair(AgentKind::Codex, std::filesystem::path("/r/th-1.jsonl")));

    const procs::AppSession other{"th-2", "/r/th-2.jsonl", {}, "Own title", "Codex app", 8};
    // With no folder there is no project. The status has no question, so the question kind stays
    // unset.
    a = procs::listed_app_session_agent(ordinals, transcripts, other, without_title, std::nullopt);
    EXPECT_EQ(a.title, "Own title");  // the rollout gives none
    EXPECT_EQ(a.handle, "codex-app-2");
    EXPECT_FALSE(a.project);
    EXPECT_FALSE(a.question_kind);

    const procs::AppSession desktop{"cs-1", "/t/cs-1.jsonl", "", {}, "Claude Desktop", 7};
    a = procs::listed_app_session_agent(ordinals, transcripts, desktop, without_title, std::nullopt);
    EXPECT_EQ(a.id, "claude:session:cs-1");
    EXPECT_EQ(a.kind, AgentKind::Claude);
    EXPECT_EQ(a.handle, "claude-app-1");
    EXPECT_FALSE(a.title);
    EXPECT_FALSE(a.tty);
    // An empty folder is kept as given but yields no project.
    EXPECT_EQ(a.cwd, "");
    EXPECT_FALSE(a.project);
    EXPECT_EQ(a.source, "Claude Desktop");
    EXPECT_TRUE(a.route.is_none());

    const procs::AppSession cowork{"cw-1", "/t/cw-1.jsonl", {}, {}, "Cowork", 6};
    EXPECT_EQ(procs::listed_app_session_agent(ordinals, transcripts, cowork, without_title, {}).handle,
              "cowork-1");

    // A session of a Codex desktop server: live, the server's pid and start.
    procs::AppSessionFacts server;
    server.id = procs::codex_server_session_id(77, 5, "s-9");
    server.codex = true;
    server.app = "Codex app";
    server.status = without_title;
    server.live = true;
    server.pid = 77;
    server.start = 5;
    server.transcript = "/r/s-9.jsonl";
    a = procs::app_session_agent(ordinals, transcripts, server);
    EXPECT_EQ(a.id, "codex:77:5:s-9");
    EXPECT_EQ(a.handle, "codex-app-3");
    EXPECT_TRUE(a.live);
    EXPECT_EQ(a.pid, 77u);
    EXPECT_EQ(a.start_time, 5u);
}

// Fills every field withdraw_ambiguous clears with a non-empty value, so clearing shows in the
// comparison.
Agent record(AgentKind kind, std::optional<std::string> cwd, SessionMatch match, StateSource source) {
    Agent a;
    a.kind = kind;
    a.cwd = std::move(cwd);
    a.session_match = match;
    a.state_source = source;
    a.state = AgentState::Waiting;
    a.state_since = 5;
    a.title = "t";
    a.session_id = "s";
    a.last_message = "m";
    a.route = model::Route{model::Route::Pty{"p"}};
    a.handle = "h";
    return a;
}

// Records group by kind and the exact folder string; "/w" and "/w/" differ, and a record with no
// folder joins no group. The rows show a guessed record from a transcript is withdrawn when its
// group holds another record that is not Exact. A hook-sourced guess and an Exact record stay.
TEST(Ambiguity, GuessesInASharedFolder) {
    using enum SessionMatch;
    const StateSource tr = StateSource::Transcript;
    const StateSource hook = StateSource::Hook;
    struct Row {
        const char* name;
        std::vector<Agent> agents;
        std::vector<bool> withdrawn;
    };
    const Row kRows[] = {
        {"amb-1 two guesses",
         {record(AgentKind::Claude, "/w", Guessed, tr), record(AgentKind::Claude, "/w", Guessed, tr)},
         {true, true}},
        {"amb-2 one exact",
         {record(AgentKind::Claude, "/w", Exact, tr), record(AgentKind::Claude, "/w", Guessed, tr)},
         {false, false}},
        {"amb-3 one from a hook",
         {record(AgentKind::Claude, "/w", Guessed, hook), record(AgentKind::Claude, "/w", Guessed, tr)},
         {false, true}},
        {"amb-4 next to a none",
         {record(AgentKind::Claude, "/w", None, StateSource::None),
          record(AgentKind::Claude, "/w", Guessed, tr)},
         {false, true}},
        {"amb-5 other kind",
         {record(AgentKind::Claude, "/w", Guessed, tr), record(AgentKind::Codex, "/w", Guessed, tr)},
         {false, false}},
        {"amb-6 other folder",
         {record(AgentKind::Claude, "/w", Guessed, tr), record(AgentKind::Claude, "/w/", Guessed, tr)},
         {false, false}},
        {"amb-7 no folder",
         {record(AgentKind::Claude, {}, Guessed, tr), record(AgentKind::Claude, {}, Guessed, tr)},
         {false, false}},
        {"amb-8 three, one exact",
         {record(AgentKind::Claude, "/w", Guessed, tr), record(AgentKind::Claude, "/w", Exact, tr),
          record(AgentKind::Claude, "/w", Guessed, tr)},
         {true, false, true}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Works on a copy so each result can be compared with the untouched row.
        std::vector<Agent> agents = row.agents;
        procs::withdraw_ambiguous(agents);
        ASSERT_EQ(agents.size(), row.withdrawn.size());
        for (std::size_t i = 0; i < agents.size(); ++i) {
            SCOPED_TRACE(i);
            if (!row.withdrawn[i]) {
                EXPECT_EQ(agents[i], row.agents[i]);
                continue;
            }
            // A withdrawn record becomes Ambiguous and Unknown, and loses its since, title,
            // session id and last message.
            Agent want = row.agents[i];
            want.session_match = Ambiguous;
            want.state = AgentState::Unknown;
            want.state_since.reset();
            want.title.reset();
            want.session_id.reset();
            want.last_message.reset();
            EXPECT_EQ(agents[i], want);  // route, handle and state source stay
        }
    }
}

}  // namespace
