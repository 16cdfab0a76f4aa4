// The session scanner over a made-up process table (a counting process
// reader) and a made-up profile: which processes are agents and in which
// order, handles over several scans, working folders, transcripts found by
// session id or guessed and read once, guesses withdrawn in a shared folder,
// hook events, Claude Code's live files and the desktop app's sessions.
#include "procs/scanner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hooks/event_store.h"
#include "model/time.h"
#include "platform/support.h"
#include "procs/candidates.h"
#include "procs/codex_server.h"
#include "support/fake_proc_reader.h"
#include "support/scan_env.h"

namespace {

namespace fs = std::filesystem;
using model::Agent;
using model::AgentState;
using model::SessionMatch;
using model::StateSource;
using testing_support::FakeProc;
using testing_support::FakeProcReader;

// Fixed once, when the program loads, in whole seconds ten seconds back; every fake process shares
// it, so id_of can rebuild any expected id.
const std::uint64_t kStart = platform::unix_millis() / 1000 - 10;  // every process started 10 s ago
constexpr const char* kStamp = "2026-01-02T03:04:05.678Z";

// A process with a command line, a terminal (or none) and a working folder.
FakeProc proc(std::uint32_t pid, std::uint32_t parent, std::vector<std::string> cmd,
              std::optional<std::string> tty, std::optional<fs::path> cwd = fs::path("/w/a")) {
    // The first word becomes the command name and the rest the arguments. An empty cmd throws from
    // at(0), so every call passes at least one word.
    FakeProc p = FakeProcReader::simple(pid, parent, cmd.at(0), kStart, {cmd.begin() + 1, cmd.end()});
    p.row.tty = std::move(tty);
    p.cwd = std::move(cwd);
    return p;
}

// Matches the scanner's id form of kind, pid and start time.
std::string id_of(const char* kind, std::uint32_t pid) {
    return std::string(kind) + ":" + std::to_string(pid) + ":" + std::to_string(kStart);
}

std::vector<std::string> ids(const std::vector<Agent>& agents) {
    std::vector<std::string> out;
    for (const Agent& a : agents) out.push_back(a.id);
    return out;
}
std::vector<std::string> handles(const std::vector<Agent>& agents) {
    std::vector<std::string> out;
    for (const Agent& a : agents) out.push_back(a.handle);
    return out;
}
// The pointer stays valid only while the vector is neither changed nor reassigned.
const Agent* find(const std::vector<Agent>& agents, std::uint32_t pid) {
    for (const Agent& a : agents)
        if (a.pid == pid) return &a;
    return nullptr;
}

// Session and text go into the JSON unescaped, so tests pass plain ids and words.
std::string user_line(const std::string& text, const std::string& session) {
    return R"({"type":"user","sessionId":")" + session + R"(","timestamp":")" + kStamp +
           R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}
std::string agent_line(const std::string& text, const std::string& session) {
    return R"({"type":"assistant","sessionId":")" + session + R"(","timestamp":")" + kStamp +
           R"(","message":{"role":"assistant","content":[{"type":"text","text":")" + text + "\"}]}}\n";
}

class Scan : public ::testing::Test {
protected:
    // env_ is declared before scanner_ and so already exists when its home folder is used here.
    // The "no-proc" folder under it stands where the scanner looks for per-process files, which
    // the app-server test fills with fd links.
    Scan() : reader_(std::make_shared<FakeProcReader>()), scanner_(reader_, env_.home() / "no-proc") {}

    testing_support::ScanEnv env_;
    std::shared_ptr<FakeProcReader> reader_;
    procs::Scanner scanner_;
};

// A bash process alone is no agent, and an empty list serialises to a bare pair of brackets.
TEST_F(Scan, NothingRunsGivesNothing) {
    reader_->put(proc(100, 0, {"bash"}, "pts/1"));
    EXPECT_EQ(scanner_.scan(), std::vector<Agent>{});
    EXPECT_EQ(Agent::serialize_list_pretty({}), "[]");
}

// Agents are ordered by kind and then by pid. 122 runs inside claude 120 through its node child
// 121 and is not counted. 130 is counted though codex started it. 140 has no terminal and 150 is a
// "-p" print run, so both are dropped.
TEST_F(Scan, AgentsByKindThenPidOutermostOfAKind) {
    reader_->put(proc(100, 0, {"bash"}, "pts/1"));
    reader_->put(proc(160, 100, {"gemini"}, "pts/1"));
    reader_->put(proc(110, 100, {"codex"}, "pts/2"));
    reader_->put(proc(130, 110, {"claude"}, "pts/2"));  // started by codex: an agent of its own
    reader_->put(proc(120, 100, {"claude"}, "pts/3"));
    reader_->put(proc(121, 120, {"node", "/x/node_modules/@anthropic-ai/claude-code/cli.js"}, "pts/3"));
    reader_->put(proc(122, 121, {"claude"}, "pts/3"));       // inside another claude: not one of its own
    reader_->put(proc(140, 100, {"claude"}, std::nullopt));  // no terminal
    reader_->put(proc(150, 100, {"claude", "-p", "hi"}, "pts/4"));  // a print run is no session

    std::vector<Agent> first = scanner_.scan();
    EXPECT_EQ(ids(first), (std::vector<std::string>{id_of("claude", 120), id_of("claude", 130),
                                                    id_of("codex", 110), id_of("gemini", 160)}));
    // Handles number each kind from 1 in pid order at the first scan.
    EXPECT_EQ(handles(first), (std::vector<std::string>{"claude-1", "claude-2", "codex-1", "gemini-1"}));
    const Agent& a = first[0];
    EXPECT_EQ(a.tty, "pts/3");
    EXPECT_EQ(a.cwd, "/w/a");
    EXPECT_EQ(a.project, "a");
    EXPECT_TRUE(a.live);
    EXPECT_EQ(a.state, AgentState::Unknown);
    EXPECT_EQ(a.state_source, StateSource::None);
    EXPECT_EQ(a.session_match, SessionMatch::None);
    EXPECT_EQ(a.program_name, "claude");
    // A process found only by scanning has no route and cannot take a reply.
    EXPECT_TRUE(a.route.is_none());
    EXPECT_FALSE(a.can_reply);
    // Pid 120's first child is node 121; gemini 160 has no child, so it gets no entry.
    EXPECT_EQ(scanner_.first_child.at(120), 121u);
    EXPECT_FALSE(scanner_.first_child.contains(160));

    // claude-1 ends; a new claude takes its number, claude-2 keeps its own.
    reader_->remove(120);
    reader_->remove(121);
    reader_->remove(122);
    reader_->put(proc(170, 100, {"claude"}, "pts/5"));
    // Numbers stay with their processes: 130 keeps 2 and new 170 takes the freed 1, yet pid order
    // still lists 130 first.
    std::vector<Agent> second = scanner_.scan();
    EXPECT_EQ(ids(second), (std::vector<std::string>{id_of("claude", 130), id_of("claude", 170),
                                                     id_of("codex", 110), id_of("gemini", 160)}));
    EXPECT_EQ(handles(second), (std::vector<std::string>{"claude-2", "claude-1", "codex-1", "gemini-1"}));
    // The ordinals map drops pids that ended, which is what frees number 1.
    EXPECT_FALSE(scanner_.ordinals.contains(120));
}

// The trailing slash of "/w/app/" is dropped. Root "/" is kept but gives no project, and an
// unreadable folder gives no cwd.
TEST_F(Scan, WorkingFoldersReadForAgentsOnly) {
    reader_->put(proc(100, 0, {"bash"}, "pts/1"));
    reader_->put(proc(110, 100, {"claude"}, "pts/1", fs::path("/w/app/")));
    reader_->put(proc(120, 100, {"codex"}, "pts/1", fs::path("/")));
    reader_->put(proc(130, 100, {"gemini"}, "pts/1", std::nullopt));
    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(agents.size(), 3u);
    EXPECT_EQ(agents[0].cwd, "/w/app");
    EXPECT_EQ(agents[0].project, "app");
    EXPECT_EQ(agents[1].cwd, "/");
    EXPECT_EQ(agents[1].project, std::nullopt);
    EXPECT_EQ(agents[2].cwd, std::nullopt);
    // agent_folders holds the folder and start of each agent whose folder was read; gemini 130 had
    // none, so it is absent.
    EXPECT_EQ(scanner_.agent_folders.at(110).cwd, "/w/app");
    EXPECT_EQ(scanner_.agent_folders.at(110).start, kStart);
    EXPECT_FALSE(scanner_.agent_folders.contains(130));

    // The folder is read at every scan, the environment once.
    scanner_.scan();
    // At the second scan the folder is read again and the environment is not; bash 100 is no
    // agent, so its folder is never read.
    EXPECT_EQ(reader_->counts(110).cwd, 2);
    EXPECT_EQ(reader_->counts(110).env, 1);
    EXPECT_EQ(reader_->counts(100).cwd, 0);
}

// folder_text drops trailing slashes and backslashes but never reduces a root: "/", a drive root
// and "//" stay as they are. A path with no trailing separator comes back unchanged.
TEST(FolderText, TrailingSeparators) {
    static const struct {
        const char* name;
        const char* in;
        const char* out;
    } rows[] = {
        {"folder-1 one slash", "/w/app/", "/w/app"},
        {"folder-2 several", "/w/app//", "/w/app"},
        {"folder-3 backslash", "C:\\work\\app\\", "C:\\work\\app"},
        {"folder-4 root", "/", "/"},
        {"folder-5 drive root", "C:\\", "C:\\"},
        {"folder-6 two slashes", "//", "//"},
        {"folder-7 nothing to drop", "/w/app", "/w/app"},
        {"folder-8 empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(procs::folder_text(row.in), row.out);
    }
    // Bytes that are not valid UTF-8 are replaced in the text.
    EXPECT_EQ(procs::folder_text(fs::path("/w/\xff")), "/w/\xef\xbf\xbd");
}

// Only processes without a terminal whose session file has a desktop entrypoint are added, whether
// named claude or not. 220 has the "cli" entrypoint and no terminal, and 230 is a helper on a
// terminal, so both stay out.
TEST_F(Scan, LiveFilesOfTheDesktopAppBringInProcessesWithoutTerminal) {
    reader_->put(proc(100, 0, {"bash"}, "pts/1"));
    reader_->put(proc(200, 100, {"claude"}, std::nullopt));
    reader_->put(proc(210, 100, {"helper"}, std::nullopt));
    reader_->put(proc(220, 100, {"claude"}, std::nullopt));
    reader_->put(proc(230, 100, {"helper"}, "pts/1"));
    env_.profile().write(".claude/sessions/200.json", R"({"pid":200,"entrypoint":"claude-desktop"})");
    env_.profile().write(".claude/sessions/210.json", R"({"pid":210,"entrypoint":"local-agent"})");
    env_.profile().write(".claude/sessions/220.json", R"({"pid":220,"entrypoint":"cli"})");
    env_.profile().write(".claude/sessions/230.json", R"({"pid":230,"entrypoint":"cli"})");
    std::vector<Agent> agents = scanner_.scan();
    EXPECT_EQ(ids(agents), (std::vector<std::string>{id_of("claude", 200), id_of("claude", 210)}));
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[0].source, "Claude Desktop");
    EXPECT_EQ(agents[1].source, "Cowork");
}

// The --session-id names the transcript under another folder, which makes the match exact. The
// last assistant line sets Waiting and the message. status_parses counts full parses, so it shows
// re-parsing happens only when size or modification time changes.
TEST_F(Scan, TranscriptBySessionIdReadOnlyWhenItChanged) {
    const std::string id = "0123456789abcdef-0001";
    reader_->put(proc(300, 0, {"claude", "--session-id", id}, "pts/3"));
    const fs::path t =
        env_.claude_transcript("/somewhere/else", id, user_line("Hi", id) + agent_line("Done.", id));

    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].session_match, SessionMatch::Exact);
    EXPECT_EQ(agents[0].session_id, id);
    EXPECT_EQ(agents[0].state, AgentState::Waiting);
    EXPECT_EQ(agents[0].last_message, "Done.");
    EXPECT_EQ(agents[0].state_source, StateSource::Transcript);
    EXPECT_EQ(agents[0].transcript_path, t);
    EXPECT_EQ(scanner_.status_parses, 1u);

    scanner_.scan();
    EXPECT_EQ(scanner_.status_parses, 1u);  // unchanged: not parsed again
    std::ofstream(t, std::ios::app) << agent_line("More.", id);
    EXPECT_EQ(scanner_.scan().at(0).last_message, "More.");
    EXPECT_EQ(scanner_.status_parses, 2u);  // a new size
    // This changes the modification time while the size stays the same.
    testing_support::set_modified_ms(t, 1'700'000'000'000);
    scanner_.scan();
    EXPECT_EQ(scanner_.status_parses, 3u);  // a new modification time
}

// In /w/b two claude agents have only guesses, so both are withdrawn to Ambiguous with no state,
// message or session id. In /w/c the exact agent takes its own transcript, which leaves c2 as the
// only guess for 340.
TEST_F(Scan, GuessesInOneFolderAreWithdrawn) {
    const std::string exact = "0123456789abcdef-0002";
    // Two guessed agents in /w/b: both ambiguous.
    reader_->put(proc(310, 0, {"claude"}, "pts/1", fs::path("/w/b")));
    reader_->put(proc(320, 0, {"claude"}, "pts/2", fs::path("/w/b")));
    const fs::path b1 = env_.claude_transcript("/w/b", "b1", agent_line("one", "b1"));
    const fs::path b2 = env_.claude_transcript("/w/b", "b2", agent_line("two", "b2"));
    const std::uint64_t now = platform::unix_millis();
    testing_support::set_modified_ms(b1, now - 2000);
    testing_support::set_modified_ms(b2, now - 1000);
    // An exact agent and a guessed one in /w/c: the guess stays.
    reader_->put(proc(330, 0, {"claude", "--resume", exact}, "pts/3", fs::path("/w/c")));
    reader_->put(proc(340, 0, {"claude"}, "pts/4", fs::path("/w/c")));
    env_.claude_transcript("/w/c", exact, agent_line("exact", exact));
    env_.claude_transcript("/w/c", "c2", agent_line("guessed", "c2"));
    // A guessed codex agent in /w/b is of another kind.
    reader_->put(proc(350, 0, {"codex"}, "pts/5", fs::path("/w/b")));

    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(agents.size(), 5u);
    for (std::uint32_t pid : {310u, 320u}) {
        SCOPED_TRACE(pid);
        const Agent* a = find(agents, pid);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->session_match, SessionMatch::Ambiguous);
        EXPECT_EQ(a->state, AgentState::Unknown);
        EXPECT_EQ(a->last_message, std::nullopt);
        EXPECT_EQ(a->session_id, std::nullopt);
    }
    // The lower pid guessed the newest file; the other one the next.
    EXPECT_EQ(scanner_.claude_by_pid.at(310).path, b2);
    EXPECT_FALSE(scanner_.claude_by_pid.at(310).exact);
    EXPECT_EQ(scanner_.claude_by_pid.at(320).path, b1);
    EXPECT_EQ(find(agents, 330)->session_match, SessionMatch::Exact);
    EXPECT_EQ(find(agents, 330)->last_message, "exact");
    EXPECT_EQ(find(agents, 340)->session_match, SessionMatch::Guessed);
    EXPECT_EQ(find(agents, 340)->last_message, "guessed");
    // A codex agent does not compete for claude transcripts, so sharing /w/b leaves it unmatched.
    EXPECT_EQ(find(agents, 350)->session_match, SessionMatch::None);

    // The bindings hold at the next scan.
    agents = scanner_.scan();
    EXPECT_EQ(scanner_.claude_by_pid.at(310).path, b2);
    EXPECT_EQ(find(agents, 340)->session_match, SessionMatch::Guessed);
}

// An event counts for an agent when its source is the agent's kind and its ancestors include the
// agent's pid, in any position. The newest such event wins: newer at now - 3000 beats older, while
// h3 has another source and h4 lists only 401.
TEST_F(Scan, NewestMatchingHookEventGivesTheState) {
    reader_->put(proc(400, 0, {"claude"}, "pts/1"));
    const std::uint64_t now = platform::unix_millis();
    const auto event = [&](const char* source, const char* session, AgentState state, std::uint64_t at,
                           std::vector<std::uint32_t> ancestors) {
        model::HookEvent e;
        e.source = source;
        e.session_id = session;
        e.state = state;
        e.at = at;
        e.ancestors = std::move(ancestors);
        return e;
    };
    model::HookEvent older = event("claude", "h1", AgentState::NeedsInput, now - 5000, {400, 1});
    older.question = "Q1";
    older.question_kind = model::QuestionKind::Permission;
    model::HookEvent newer = event("claude", "h2", AgentState::Waiting, now - 3000, {7, 400});
    newer.message = "M2";
    ASSERT_TRUE(hooks::store_event(env_.events(), older).ok());
    ASSERT_TRUE(hooks::store_event(env_.events(), newer).ok());
    ASSERT_TRUE(
        hooks::store_event(env_.events(), event("codex", "h3", AgentState::Working, now, {400})).ok());
    ASSERT_TRUE(
        hooks::store_event(env_.events(), event("claude", "h4", AgentState::Working, now, {401})).ok());

    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].state, AgentState::Waiting);
    EXPECT_EQ(agents[0].state_since, now - 3000);
    EXPECT_EQ(agents[0].last_message, "M2");
    // The winning event carries no question, so the older event's question is not carried over.
    EXPECT_EQ(agents[0].question, std::nullopt);
    EXPECT_EQ(agents[0].session_id, "h2");
    EXPECT_EQ(agents[0].state_source, StateSource::Hook);
}

// A transcript with a desktop entrypoint becomes a session agent with pid 0, not live, listed
// after the process agents. Its id is "claude:session:" plus the session id. s2 is already run by
// process 500, so it is not listed twice.
TEST_F(Scan, DesktopAppSessionsComeLastAndOnce) {
    const std::string s1 = "0123456789abcdef-00d1";
    const std::string s2 = "0123456789abcdef-00d2";
    const auto desktop = [](const std::string& session, const std::string& cwd) {
        return R"({"type":"user","entrypoint":"claude-desktop","sessionId":")" + session + R"(","cwd":")" +
               cwd + R"(","timestamp":")" + kStamp + R"(","message":{"role":"user","content":"go"}})" + "\n" +
               agent_line("From the app.", session);
    };
    env_.claude_transcript("/w/d", s1, desktop(s1, "/w/d"));
    env_.claude_transcript("/w/e", s2, desktop(s2, "/w/e"));
    // A process runs s2: the app's own list does not report it again.
    reader_->put(proc(500, 0, {"claude", "--resume", s2}, "pts/1"));

    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(ids(agents), (std::vector<std::string>{id_of("claude", 500), "claude:session:" + s1}));
    EXPECT_EQ(agents[0].session_id, s2);
    const Agent& app = agents[1];
    EXPECT_EQ(app.handle, "claude-app-1");
    EXPECT_EQ(app.source, "Claude Desktop");
    EXPECT_EQ(app.pid, 0u);
    EXPECT_FALSE(app.live);
    EXPECT_EQ(app.cwd, "/w/d");
    EXPECT_EQ(app.session_match, SessionMatch::Exact);
    EXPECT_EQ(app.state_source, StateSource::Transcript);
    EXPECT_EQ(app.last_message, "From the app.");
    // app_transcripts maps the app agent's id to a pair whose first member is the agent kind.
    EXPECT_EQ(scanner_.app_transcripts.at(app.id).first, model::AgentKind::Claude);

    // Within 30 seconds the list is not read again: a new session waits.
    env_.claude_transcript("/w/f", "0123456789abcdef-00d3", desktop("0123456789abcdef-00d3", "/w/f"));
    EXPECT_EQ(scanner_.scan().size(), 2u);
    // app_sessions->first is when the app's list was last read; moving it back 30 seconds makes
    // the next scan read the list again.
    scanner_.app_sessions->first -= std::chrono::seconds(30);
    EXPECT_EQ(scanner_.scan().size(), 3u);
}

TEST_F(Scan, CodexRolloutsBySessionIdAndByFolder) {
    const std::string id = "0197a3c2-1111-7222-8333-444455556666";
    // The rollout folder is today's date, split into year, month and day parts.
    const std::string day = model::format_epoch_ms(platform::unix_millis()).substr(0, 10);  // YYYY-MM-DD
    const std::string folder =
        ".codex/sessions/" + day.substr(0, 4) + "/" + day.substr(5, 2) + "/" + day.substr(8, 2);
    const auto rollout = [](const std::string& session, const std::string& cwd, const std::string& message) {
        return R"({"type":"session_meta","payload":{"id":")" + session + R"(","cwd":")" + cwd + "\"}}\n" +
               R"({"type":"event_msg","timestamp":"2026-01-02T03:04:05.678Z","payload":{"type":"task_complete","last_agent_message":")" +
               message + R"(","completed_at":1}})" + "\n";
    };
    const fs::path named = env_.profile().write(folder + "/rollout-2026-01-02T03-04-05-" + id + ".jsonl",
                                                rollout(id, "/w/x", "By id."));
    const fs::path guessed = env_.profile().write(folder + "/rollout-2026-01-02T03-04-06-other.jsonl",
                                                  rollout("other", "/w/g", "By folder."));
    reader_->put(proc(600, 0, {"codex"}, "pts/1", fs::path("/w/a")));
    reader_->put(proc(610, 0, {"codex"}, "pts/2", fs::path("/w/g/")));
    model::HookEvent e;
    e.source = "codex";
    e.session_id = id;
    e.state = AgentState::Waiting;
    // The event is a minute old; the test expects its state to win, while the message still comes
    // from the rollout.
    e.at = platform::unix_millis() - 60'000;  // its state wins; the rollout adds the message
    e.ancestors = {600};
    ASSERT_TRUE(hooks::store_event(env_.events(), e).ok());

    // Pid 600 is matched exactly through the event's session id, which names the rollout file. Pid
    // 610's folder "/w/g/" matches the other rollout's "/w/g" once the slash is dropped, which
    // makes a guess.
    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[0].session_match, SessionMatch::Exact);
    EXPECT_EQ(agents[0].last_message, "By id.");
    EXPECT_EQ(agents[0].state_source, StateSource::Hook);
    EXPECT_EQ(scanner_.codex_by_session.at(id), named);
    EXPECT_EQ(agents[1].session_match, SessionMatch::Guessed);
    EXPECT_EQ(agents[1].last_message, "By folder.");
    EXPECT_EQ(scanner_.codex_by_pid_rollout.at(610).path, guessed);
    EXPECT_FALSE(scanner_.codex_by_pid_rollout.at(610).exact);

    // A process that ends takes its binding along.
    reader_->remove(610);
    scanner_.scan();
    EXPECT_FALSE(scanner_.codex_by_pid_rollout.contains(610));
    EXPECT_TRUE(scanner_.codex_by_pid_rollout.at(600).exact);
}

// Both events come from pid 700, and the later one belongs to a thread with no rollout. The agent
// takes the session, message and exact match from the thread that has a rollout.
TEST_F(Scan, CodexHelperThreadsWithoutRolloutDoNotStandForTheSession) {
    // Codex reports the turn of the thread that writes a session's title
    // right after the session's own turn, from the same process tree and
    // folder; that thread keeps no rollout.
    const std::string main_id = "0197a3c2-1111-7222-8333-444455550001";
    const std::string title_id = "0197a3c2-1111-7222-8333-444455550002";
    const std::string day = model::format_epoch_ms(platform::unix_millis()).substr(0, 10);
    const std::string folder =
        ".codex/sessions/" + day.substr(0, 4) + "/" + day.substr(5, 2) + "/" + day.substr(8, 2);
    env_.profile().write(
        folder + "/rollout-2026-01-02T03-04-05-" + main_id + ".jsonl",
        R"({"type":"session_meta","payload":{"id":")" + main_id + R"(","cwd":"/w/a"}})" + "\n");
    reader_->put(proc(700, 0, {"codex"}, "pts/1", fs::path("/w/a")));
    const std::uint64_t now = platform::unix_millis();
    const auto event = [&](const std::string& thread, const char* message, std::uint64_t at,
                           std::uint32_t pid) {
        model::HookEvent e;
        e.source = "codex";
        e.session_id = thread;
        e.state = AgentState::Waiting;
        e.message = message;
        e.at = at;
        e.ancestors = {9, pid};
        return e;
    };
    ASSERT_TRUE(hooks::store_event(env_.events(), event(main_id, "Hello.", now, 700)).ok());
    ASSERT_TRUE(hooks::store_event(env_.events(), event(title_id, "Say hello", now + 100, 700)).ok());

    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].session_id, main_id);
    EXPECT_EQ(agents[0].last_message, "Hello.");
    EXPECT_EQ(agents[0].session_match, SessionMatch::Exact);

    // Without any rollout the newest event still gives the state.
    reader_->put(proc(710, 0, {"codex"}, "pts/2", fs::path("/w/b")));
    const std::string other = "0197a3c2-1111-7222-8333-444455550003";
    ASSERT_TRUE(hooks::store_event(env_.events(), event(other, "Older.", now + 200, 710)).ok());
    // Neither session id of pid 710 has a rollout, so the newest event supplies the message.
    ASSERT_TRUE(hooks::store_event(env_.events(), event(title_id + "0", "Newer.", now + 300, 710)).ok());
    agents = scanner_.scan();
    const Agent* second = find(agents, 710);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->last_message, "Newer.");
}

TEST_F(Scan, AppServerOfACommandLineCodexIsNotTheDesktopApp) {
    // The command-line Codex starts `codex app-server` and runs its threads
    // there; the server holds the session's rollout open. A server that no
    // agent started is the desktop app's.
    const std::string id = "0197a3c2-1111-7222-8333-444455550010";
    const std::string day = model::format_epoch_ms(platform::unix_millis()).substr(0, 10);
    const fs::path rollout = env_.profile().write(
        ".codex/sessions/" + day.substr(0, 4) + "/" + day.substr(5, 2) + "/" + day.substr(8, 2) +
            "/rollout-2026-01-02T03-04-05-" + id + ".jsonl",
        R"({"type":"session_meta","payload":{"id":")" + id + R"(","cwd":"/w/a"}})" + "\n");
    // Makes a link under the scanner's process folder, as if pid's open file 7 were the rollout.
    const auto holds = [&](std::uint32_t pid) {
        const fs::path fd = env_.home() / "no-proc" / std::to_string(pid) / "fd";
        fs::create_directories(fd);
        fs::create_symlink(rollout, fd / "7");
    };
    reader_->put(proc(800, 0, {"codex"}, "pts/1", fs::path("/w/a")));
    // This server's parent 800 is a codex agent, so it is counted as part of that agent and not
    // listed.
    reader_->put(proc(801, 800, {"codex", "app-server", "--listen", "unix://"}, std::nullopt));
    holds(801);
    std::vector<Agent> agents = scanner_.scan();
    ASSERT_EQ(ids(agents), (std::vector<std::string>{id_of("codex", 800)}));

    // A server whose parent is pid 1 was started by no agent, so it is listed as the app's own
    // agent with its own pid.
    reader_->put(proc(900, 1, {"codex", "app-server"}, std::nullopt));
    holds(900);
    agents = scanner_.scan();
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[1].source, "Codex app");
    EXPECT_EQ(agents[1].pid, 900u);
}

// A command line counts as a server only when "app-server" appears in it. The program must also be
// codex, whether as the first word's file name, a script argument's file name or the command name.
// Case matters, and an empty command line never counts even with the right command name.
TEST(CodexServer, Recognised) {
    static const struct {
        const char* name;
        std::vector<std::string> cmd;
        const char* comm;
        bool server;
    } rows[] = {
        {"server-1 program", {"/opt/codex", "app-server"}, "codex", true},
        {"server-2 script", {"node", "/x/bin/codex", "--flag", "app-server"}, "node", true},
        {"server-3 by name", {"whatever", "app-server"}, "codex", true},
        {"server-4 not a server", {"codex", "exec"}, "codex", false},
        {"server-5 case counts", {"Codex", "app-server"}, "Codex", false},
        {"server-6 by name without command line", {}, "codex", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        procs::ProcEntry e;
        e.cmd = row.cmd;
        e.name = row.comm;
        EXPECT_EQ(procs::is_codex_app_server(e), row.server);
    }
}

}  // namespace
