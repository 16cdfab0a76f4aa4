// Tasks from Ask answers: the agent and folder choices, the parked task, the
// launch with its prompt and pictures, its result, delivering again, and
// the watcher that follows the thread's tasks.
#include <gtest/gtest.h>

#include "app/assistant/task_choice.h"
#include "ask_flow_support.h"
#include "model/time_text.h"

namespace {

using ask_test::Flow;
using namespace std::chrono_literals;
using model::HarnessState;

// Table-driven check of choose_agent_kind. Each row fills the report's installed, signed_in and
// never_set_up lists, adds an optional harness state and a task-agent preference, then checks the
// kind picked for the asked word. The rows show several rules. An asked agent that is installed
// wins even if it was never set up. The signed-in list comes before the fixed order. A Failed
// harness is still picked when every installed agent is never set up, but not when one is set up.
// An unknown asked word falls through to the other rules. The result is nullopt only when nothing
// is installed and the harness itself is never set up.
TEST(AskTaskChoice, AgentRules) {
    // installed, signed_in and never_set_up go straight into the report. harness empty means no
    // harness state is known. task_agent is the preferred kind, and an empty string means none.
    // asked is the word from the answer, and want is the expected kind, where nullopt means no
    // agent at all.
    struct Row {
        const char* name;
        std::vector<std::string> installed;
        std::vector<std::string> signed_in;
        std::vector<std::string> never_set_up;
        std::optional<HarnessState> harness;
        const char* task_agent;
        const char* asked;
        std::optional<std::string> want;
    };
    const Row rows[] = {
        {"asked and installed though never set up",
         {"claude", "codex"},
         {},
         {"codex"},
         {},
         "",
         "codex",
         "codex"},
        {"signed-in list before the fixed order", {"claude", "codex"}, {"codex"}, {}, {}, "", "", "codex"},
        {"failed harness allowed when nothing is set up",
         {"claude"},
         {},
         {"claude"},
         HarnessState::Failed,
         "",
         "",
         "vesmark"},
        {"failed harness not allowed when claude is set up",
         {"claude"},
         {},
         {},
         HarnessState::Failed,
         "",
         "",
         "claude"},
        {"unknown agent word falls through", {"codex"}, {}, {}, {}, "", "gpt-x", "codex"},
        {"task agent preference", {"claude", "codex"}, {}, {}, {}, "codex", "", "codex"},
        {"ready harness", {"claude"}, {}, {}, HarnessState::Ready, "", "", "vesmark"},
        {"only never set up: the first installed",
         {"zed", "amp"},
         {},
         {"zed", "amp", "vesmark"},
         {},
         "",
         "",
         "zed"},
        {"a set-up agent outside the fixed order", {"zed"}, {}, {}, HarnessState::Failed, "", "", "zed"},
        {"nothing installed: the harness", {}, {}, {}, {}, "", "", "vesmark"},
        {"nothing installed and no harness", {}, {}, {"vesmark"}, {}, "", "", std::nullopt},
    };
    // A fresh report is built for every row, so no row sees another's lists, and SCOPED_TRACE
    // names the row that fails.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::NewSessionModel report;
        report.installed = row.installed;
        report.signed_in = row.signed_in;
        report.never_set_up = row.never_set_up;
        // The asked word goes to choose_agent_kind beside the input, not inside it, so the same
        // input can be tried with different words.
        const assistant::AgentChoiceInput in{report, row.harness, row.task_agent};
        EXPECT_EQ(assistant::choose_agent_kind(in, row.asked), row.want);
    }
}

// choose_folder resolves the asked folder text against home, the suggestion list and the folders
// of the agents it is given. It returns either a folder or a problem constant with an empty
// folder. "Web" finding .../code/web shows the name match ignores letter case here. An absolute
// path is accepted when it lies under home or is some given agent's cwd. A link under home that
// resolves outside home counts as outside.
TEST(AskTaskChoice, Folders) {
    desktop_test::TempDir dir;
    const auto home = dir.path / "home";
    const auto outside = dir.path / "outside";
    // Two project folders under home, one folder outside home, and a link under home that leads to
    // that outside folder.
    for (const auto& d : {home / "code" / "web", home / "code" / "web-app", outside / "proj"})
        std::filesystem::create_directories(d);
    std::filesystem::create_symlink(outside / "proj", home / "link-out");
    const std::string h = home.string();
    // web-app comes before web, so an exact name match has to beat an earlier suggestion that
    // merely contains the word.
    const std::vector<std::string> suggestions = {h + "/code/web-app", h + "/code/web"};
    std::vector<model::Agent> agents = {ask_test::agent("a1", "ada")};
    // The only agent works in the outside folder, so that folder is known only in rows where
    // with_agent passes the agent in.
    agents[0].cwd = (outside / "proj").string();

    struct Row {
        const char* name;
        std::string asked;
        bool with_agent;
        std::string folder;
        // The expected problem is one of assistant's problem constants, or empty when the folder
        // is accepted.
        std::optional<std::string_view> problem;
    };
    const Row rows[] = {
        {"exact beats an earlier containing match", "Web", false, h + "/code/web", {}},
        {"containing match", "app", false, h + "/code/web-app", {}},
        {"no match: home", "missing", false, h, {}},
        {"none asked: home", "", false, h, {}},
        {"absolute under home", h + "/code", false, h + "/code", {}},
        {"absolute and missing", h + "/nope", false, "", assistant::kFolderMissing},
        {"absolute outside home, unknown", (outside / "proj").string(), false, "", assistant::kFolderUnknown},
        {"absolute outside home, an agent's folder",
         (outside / "proj").string(),
         true,
         (outside / "proj").string(),
         {}},
        {"a link under home that leads outside", h + "/link-out", false, "", assistant::kFolderUnknown},
        {"an agent's folder by name", "proj", true, (outside / "proj").string(), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without with_agent an empty span is passed, so no agent folder is known to
        // choose_folder.
        std::span<const model::Agent> seen =
            row.with_agent ? std::span<const model::Agent>(agents) : std::span<const model::Agent>();
        auto got = assistant::choose_folder(row.asked, h, suggestions, seen);
        EXPECT_EQ(got.folder, row.folder);
        // The problem constant is a string_view, so it is turned into an optional string before
        // comparing; an empty row problem expects nullopt.
        EXPECT_EQ(got.problem,
                  row.problem ? std::optional<std::string>(std::string(*row.problem)) : std::nullopt);
    }
    // folder_label keeps the last path part and ignores a trailing slash; the root alone stays
    // "/".
    EXPECT_EQ(assistant::folder_label("/w/api/"), "api");
    EXPECT_EQ(assistant::folder_label("/"), "/");
    // task_prompt trims the user's question and uses it, unless the flag is true or the trimmed
    // question is empty, in which case the AI's prompt is used.
    EXPECT_EQ(assistant::task_prompt("  Fix it \n", "AI prompt", false), "Fix it");
    EXPECT_EQ(assistant::task_prompt("  Fix it \n", "AI prompt", true), "AI prompt");
    EXPECT_EQ(assistant::task_prompt("  ", "AI prompt", false), "AI prompt");
}

// Adds a home folder inside the test's temp dir and exports it as USERPROFILE, which the launch
// check below confirms as the chosen cwd. The destructor unsets it again so later tests in the
// process do not inherit it.
struct TaskFlow : Flow {
    std::string home;
    TaskFlow() {
        home = (h.dir.path / "home").string();
        std::filesystem::create_directories(home);
        setenv("USERPROFILE", home.c_str(), 1);
    }
    ~TaskFlow() { unsetenv("USERPROFILE"); }
    // Appends a turn to the model, raises last_turn_id to at least this id, and returns the stored
    // copy so a test can edit it in place.
    model::AssistantTurn& turn(std::uint64_t id, std::string question, std::vector<std::string> images = {}) {
        model::AssistantTurn t;
        t.id = id;
        t.question = std::move(question);
        t.images = std::move(images);
        m().turns.push_back(t);
        a->ask.last_turn_id = std::max(a->ask.last_turn_id, id);
        return m().turns.back();
    }
    // Feeds the app a worker message carrying a TaskSuggestion for the given turn. The cancel
    // value is read from the current ask generation, so the event matches the ask that is running
    // now.
    void propose(std::uint64_t turn_id, std::string prompt, std::string agent = "",
                 std::string project = "") {
        app::WorkerMessage::AskEvent event;
        event.event = vesmark_ai::TaskSuggestion{std::move(prompt), std::move(agent), std::move(project), ""};
        event.cancel_value = a->ask.generation->load();
        event.turn_id = turn_id;
        a->handle_worker_message(std::move(event));
    }
    // Collects every line the fake engine received whose JSON contains "type":"<type>", matched as
    // plain text.
    std::vector<std::string> lines_of_type(const std::string& type) {
        std::vector<std::string> out;
        for (const auto& line : h.engine->lines)
            if (line.find("\"type\":\"" + type + "\"") != std::string::npos) out.push_back(line);
        return out;
    }
};

// With no installed report yet, a proposal asks the engine once to refresh the installed list and
// parks the task in queued_task; update launches nothing. After the report arrives, the next
// update launches the parked task. The cwd is home, since nothing was asked, and the launch runs
// in the background with the toolkit on.
TEST(AskTasks, AParkedTaskStartsOnceTheInstalledReportComes) {
    TaskFlow f;
    f.turn(1, "  Fix the login page  ");
    f.propose(1, "AI's own prompt");
    EXPECT_EQ(f.lines_of_type("installed.refresh").size(), 1u);
    EXPECT_TRUE(f.a->ask.queued_task);
    f.a->update();
    EXPECT_TRUE(f.lines_of_type("launch").empty());

    // in_pyrvane_available being true is what lets the launch run in the background.
    // DeliveringAgain leaves it false, and its launch runs in a terminal.
    f.a->model.new_session.installed = std::vector<std::string>{"claude"};
    f.a->model.new_session.in_pyrvane_available = true;
    f.a->update();
    auto launches = f.lines_of_type("launch");
    ASSERT_EQ(launches.size(), 1u);
    auto launch = ask_test::line_json(launches[0]);
    EXPECT_EQ(launch.find("kind")->as_string(), "claude");
    EXPECT_EQ(launch.find("cwd")->as_string(), f.home);
    EXPECT_EQ(launch.find("prompt")->as_string(), "Fix the login page");  // the first turn's question
    EXPECT_TRUE(launch.find("background")->as_bool());
    EXPECT_TRUE(launch.find("toolkit")->as_bool());
    const auto& task = f.m().turns[0].task;
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->in_terminal);
    EXPECT_TRUE(task->started_at);
    EXPECT_NE(f.app_log().find("Ask Pyrvane: starting claude in the background"), std::string::npos);
    // The last recorded event names the launched kind.
    EXPECT_NE(f.events().back().find(R"(assistant_task {"kind":"claude"})"), std::string::npos);

    // The launch result comes back to the turn.
    f.a->handle_engine_event(ask_test::line_json(
        R"({"type":"launchResult","requestId":"shell-2","ok":true,"session":"pv-claude-1"})"));
    // The session from launchResult is stored on the turn's task, and the started line uses the
    // agent's display name with folder_label of the home path.
    EXPECT_EQ(f.m().turns[0].task->session, std::optional<std::string>("pv-claude-1"));
    EXPECT_EQ(f.m().turns[0].started, std::optional<std::string>("Started Claude Code in home"));
    EXPECT_NE(f.app_log().find("Ask Pyrvane: claude started, session pv-claude-1"), std::string::npos);
}

// Turn 3 is not the first turn, so the AI's prompt is used, and the pictures come from the whole
// thread. Of 15 listed paths, the deleted one is dropped. The repeat of pics[0] in turn 2 and
// "./5.png" in turn 3 are also dropped, each keeping its first place. That leaves pics[0] to
// pics[11] in order, and only the newest 10 are kept, so pics[0] and pics[1] fall out.
TEST(AskTasks, LaterTurnsUseTheAnswersPromptAndThePicturesOfTheThread) {
    TaskFlow f;
    f.a->model.new_session.installed = std::vector<std::string>{"codex"};
    const auto dir = f.h.dir.path / "pics";
    std::vector<std::string> pics;
    // Twelve real picture files; deleted.png below is never created.
    for (int i = 0; i < 12; ++i) pics.push_back(ask_test::picture_file(dir, std::to_string(i) + ".png"));
    const std::string deleted = (dir / "deleted.png").string();
    f.turn(1, "first", {pics[0], pics[1], pics[2], deleted});
    f.turn(2, "second", {pics[3], pics[4], pics[5], pics[6], pics[0]});
    // dir/./5.png names the same file as pics[5], only spelled differently.
    f.turn(3, "third", {pics[7], pics[8], pics[9], pics[10], pics[11], dir.string() + "/./5.png"});
    f.a->model.new_session.launching = true;  // another launch is still starting
    f.propose(3, "AI prompt", "codex");
    const auto& pending = f.m().pending_task;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->prompt, "AI prompt");
    EXPECT_EQ(pending->images, (std::vector<std::string>{pics[2], pics[3], pics[4], pics[5], pics[6], pics[7],
                                                         pics[8], pics[9], pics[10], pics[11]}));
    // The expected pending id is 4, above every turn id used in this thread.
    EXPECT_EQ(pending->id, 4u);
    f.a->update();
    // The launch error lands on the task of turn 3, the turn that proposed it, and no launch line
    // is sent.
    ASSERT_TRUE(f.m().turns[2].task);
    EXPECT_EQ(f.m().turns[2].task->error,
              std::optional<std::string>("Another session is still starting. Try again in a moment."));
    EXPECT_NE(f.app_log().find("Ask Pyrvane: codex not started, another session is still starting"),
              std::string::npos);
    EXPECT_TRUE(f.lines_of_type("launch").empty());
}

// Three rows where nothing launches. The problem text goes to the turn's task_problem, and no
// pending task is left behind.
TEST(AskTasks, NothingStartsWithoutAnAgentOrAKnownFolder) {
    struct Row {
        const char* name;
        std::vector<std::string> installed;
        std::string project;
        const char* problem;
    };
    const Row rows[] = {
        {"no agent",
         {"vesmark"},
         "",
         "Pyrvane has no agent to do this with. Set one up in New Session, then try again."},
        {"missing folder",
         {"claude"},
         "/no/such/folder",
         "The requested project folder does not exist. Create it or choose an existing folder, then try "
         "again."},
        {"unknown folder outside home",
         {"claude"},
         "/",
         "The requested project folder isn't one Pyrvane knows. Open it in New Session, then try again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TaskFlow f;
        // For "no agent", installed is made present but empty, so the report counts as known and
        // the task is not parked. Since the harness is never set up, no kind can be chosen, like
        // the last AgentRules row.
        if (row.installed == std::vector<std::string>{"vesmark"}) {
            f.a->model.new_session.installed.emplace();
            f.a->model.new_session.never_set_up = {"vesmark"};
        } else {
            f.a->model.new_session.installed = row.installed;
        }
        f.turn(1, "q");
        f.propose(1, "p", "", row.project);
        f.a->update();
        EXPECT_EQ(f.m().turns[0].task_problem, std::optional<std::string>(row.problem));
        EXPECT_FALSE(f.m().pending_task);
        EXPECT_TRUE(f.lines_of_type("launch").empty());
    }
}

// DeliverTask sends a task again to its running agent with the stored send key. If the agent is
// gone, nothing is sent and an error is set instead. A task with a kind and folder is launched
// again with its own prompt, and the old error is cleared.
TEST(AskTasks, DeliveringAgain) {
    TaskFlow f;
    f.a->model.agents = {ask_test::agent("a1", "ada")};
    // task_turn makes turn 1 carry a task tied to agent a1.
    auto& sent = f.task_turn(1, "a1");
    sent.task->prompt = "fix";
    sent.task->send_key = "k-1";
    f.a->apply_action(app::Action::DeliverTask{1});
    auto sends = f.lines_of_type("send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(ask_test::line_json(sends[0]).find("key")->as_string(), "k-1");

    // The agent has gone: nothing is sent.
    f.a->model.agents.clear();
    f.a->apply_action(app::Action::DeliverTask{1});
    EXPECT_EQ(f.lines_of_type("send").size(), 1u);
    EXPECT_EQ(f.m().turns[0].task->error, std::optional<std::string>("that agent isn't running anymore."));

    // A launched task starts again with its own kind and folder.
    f.a->model.new_session.installed = std::vector<std::string>{"claude"};
    auto& launched = f.turn(2, "q2");
    launched.task.emplace();
    launched.task->kind = "claude";
    launched.task->folder = f.home;
    launched.task->prompt = "go";
    launched.task->error = "failed before";
    f.a->apply_action(app::Action::DeliverTask{2});
    auto launches = f.lines_of_type("launch");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(ask_test::line_json(launches[0]).find("prompt")->as_string(), "go");
    EXPECT_FALSE(f.m().turns[1].task->error);
    EXPECT_TRUE(f.m().turns[1].task->in_terminal);  // no hosted sessions
}

// Builds a turn whose task was launched with the first agent kind, the given session, and an RFC
// 3339 UTC start time made from milliseconds.
model::AssistantTurn launched_turn(std::uint64_t id, std::string session, double started_ms) {
    model::AssistantTurn t;
    t.id = id;
    t.question = "q";
    t.task.emplace();
    t.task->kind = "claude";
    t.task->session = std::move(session);
    t.task->started_at = model::format_rfc3339_utc(started_ms);
    return t;
}

// Counts occurrences of part in text. Each search resumes one character after the last hit, so
// overlaps count too: "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(AskWatcher, ATaskIsLinkedOnceAndTheNotSeenLineWrittenOnce) {
    Flow f;
    const double now = f.h.clock->millis;
    // Both tasks started exactly 60 000 ms before now, right at the limit.
    f.m().turns = {launched_turn(1, "pv-1", now - 60'000), launched_turn(2, "pv-2", now - 60'000)};
    model::Agent a1 = ask_test::agent("a1", "ada");
    a1.tmux = model::TmuxPane{};
    a1.tmux->target = "pv-1:0.0";
    f.a->model.agents = {a1};

    assistant::watch_tasks(*f.a);
    EXPECT_EQ(f.m().turns[0].task->agent_id, std::optional<std::string>("a1"));
    EXPECT_TRUE(f.m().turns[0].task->seen_at);
    EXPECT_EQ(count(f.app_log(), "Ask Pyrvane: claude task is agent a1"), 1u);
    EXPECT_EQ(count(f.app_log(), "not seen"), 0u);  // exactly 60 s does not count

    // One more millisecond puts pv-2 past the limit; the second watch call checks that neither
    // line repeats.
    f.h.clock->advance(1ms);
    assistant::watch_tasks(*f.a);
    assistant::watch_tasks(*f.a);
    EXPECT_EQ(count(f.app_log(), "Ask Pyrvane: claude task is agent a1"), 1u);
    EXPECT_EQ(count(f.app_log(),
                    "Ask Pyrvane: claude session pv-2 not seen after 60 s; agents in Pyrvane sessions: a1 at "
                    "pv-1:0.0"),
              1u);
    EXPECT_EQ(count(f.app_log(), "not seen"), 1u);
}

// A task 61 s old with no agent in its session. Without a session the line says "session unknown"
// and lists no agents. A terminal launch, a failed task, or a start time that cannot be read
// writes no line at all.
TEST(AskWatcher, TheNotSeenLineWithoutSessions) {
    struct Row {
        const char* name;
        void (*setup)(model::TaskLink&);
        std::size_t lines;
    };
    const Row rows[] = {
        {"no session, no agents", [](model::TaskLink& t) { t.session.reset(); }, 1},
        {"in a terminal window", [](model::TaskLink& t) { t.in_terminal = true; }, 0},
        {"failed", [](model::TaskLink& t) { t.error = "no"; }, 0},
        {"unreadable start", [](model::TaskLink& t) { t.started_at = "soon"; }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Flow f;
        // 61 000 ms is past the limit, so only each row's setup decides whether the line is
        // written.
        auto turn = launched_turn(1, "pv-1", f.h.clock->millis - 61'000);
        row.setup(*turn.task);
        f.m().turns = {turn};
        assistant::watch_tasks(*f.a);
        EXPECT_EQ(count(f.app_log(), "not seen"), row.lines);
        if (row.lines) {
            EXPECT_EQ(
                count(f.app_log(), "session unknown not seen after 60 s; agents in Pyrvane sessions: none"),
                1u);
        }
    }
}

// The watched chat belongs to a2, the agent of the newest task. That task copies the last 60 of
// the 75 messages, 75 − 60 = 15, so m15 to m74. The older task's transcript stays empty.
TEST(AskWatcher, OnlyTheNewestTaskFollowsTheWatchedChat) {
    Flow f;
    f.a->model.agents = {ask_test::agent("a1", "ada"), ask_test::agent("a2", "bob")};
    f.task_turn(1, "a1");
    f.task_turn(2, "a2");
    model::Chat chat;
    chat.agent_id = "a2";
    for (int i = 0; i < 75; ++i) {
        model::ChatMessage message;
        message.text = "m" + std::to_string(i);
        chat.messages.push_back(message);
    }
    f.m().watched = chat;
    assistant::watch_tasks(*f.a);
    const auto& transcript = f.m().turns[1].task->transcript;
    ASSERT_EQ(transcript.size(), 60u);
    EXPECT_EQ(transcript.front().text, "m15");
    EXPECT_EQ(transcript.back().text, "m74");
    EXPECT_TRUE(f.m().turns[0].task->transcript.empty());
}

// While the Ask view shows, the watcher asks for the newest task agent's history at once and again
// every 2000 ms, marking the watched chat as loading. Closing the view drops the watched chat and
// its pending requests and stops asking. An open chat repeats its own request 2 s after the last
// one.
TEST(AskWatcher, HistoryEveryTwoSecondsWhileTheAskViewShows) {
    Flow f;
    f.a->model.agents = {ask_test::agent("a1", "ada"), ask_test::agent("a2", "bob")};
    f.task_turn(1, "a1");
    // Counts the history requests sent for one agent id.
    auto history_for = [&](const std::string& id) {
        std::size_t n = 0;
        for (const auto& line : f.h.engine->lines)
            if (line.find("\"type\":\"history\"") != std::string::npos &&
                line.find("\"agentId\":\"" + id + "\"") != std::string::npos)
                ++n;
        return n;
    };
    f.a->update();
    EXPECT_EQ(history_for("a1"), 0u);  // the panel is closed

    f.a->set_view(model::View::Assistant);
    f.a->update();
    EXPECT_EQ(history_for("a1"), 1u);
    ASSERT_TRUE(f.m().watched);
    EXPECT_EQ(f.m().watched->agent_id, "a1");
    EXPECT_TRUE(f.m().watched->loading);
    // 1999 ms is one short of the interval, so no new request is sent yet.
    f.h.clock->advance(1999ms);
    f.a->update();
    EXPECT_EQ(history_for("a1"), 1u);
    f.h.clock->advance(1ms);
    f.a->update();
    EXPECT_EQ(history_for("a1"), 2u);
    EXPECT_EQ(f.a->pending.size(), 1u);  // the older request is forgotten

    f.a->set_view(std::nullopt);
    f.a->update();
    EXPECT_FALSE(f.m().watched);
    EXPECT_TRUE(f.a->pending.empty());
    f.h.clock->advance(5s);
    f.a->update();
    EXPECT_EQ(history_for("a1"), 2u);

    // An open chat asks for its history again every 2 s.
    f.a->model.chat = model::Chat{};
    f.a->model.chat->agent_id = "a2";
    // The chat's first request starts its own 2 s timer, so 1500 ms later nothing is sent, and
    // after 2000 ms one more request goes out.
    f.a->request_chat_history();
    EXPECT_EQ(history_for("a2"), 1u);
    f.h.clock->advance(1500ms);
    f.a->update();
    EXPECT_EQ(history_for("a2"), 1u);
    f.h.clock->advance(500ms);
    f.a->update();
    EXPECT_EQ(history_for("a2"), 2u);
}

}  // namespace
