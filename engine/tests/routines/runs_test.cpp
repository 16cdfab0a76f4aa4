// Routine runs: admission, the launch and its record, and the
// reconciliation from the launches and their result cards.
#include "routines/runs.h"

#include <gtest/gtest.h>

#include "cards/card_ops.h"
#include "cards/card_store.h"
#include "cards/launch_registry.h"
#include "routines/schedule.h"
#include "routines_fixture.h"

namespace {

using namespace routines_test;

using RoutineRunsTest = RoutinesFixture;

// Collapses a status into "ok" or its full error text, so a single EXPECT_EQ can check a success
// and any refusal message the same way.
std::string full(const pv::Status& st) { return st.ok() ? "ok" : st.error().full_text(); }

// admit_occurrence has three kinds of answer: an engaged draft means launch it, an empty optional
// means nothing to do (a duplicate, a busy routine or a pause), and an error means the request
// itself was refused.
TEST_F(RoutineRunsTest, Admission) {
    const std::string id = add(draft());
    // The revision defaults to 1, which admission accepts for the routine just added; the stale
    // case at the end passes 2 and is refused.
    auto admit = [&](const std::string& key, const std::string& run, std::int64_t revision = 1) {
        return routines::admit_occurrence(*store, id, revision, key, run, now);
    };
    auto first = admit("2025-03-03 09:00", "run-a");
    ASSERT_TRUE(first.ok());
    // The admitted draft comes back unchanged, and the new row starts in state admitting with the
    // run id as its launch and no message.
    EXPECT_EQ(*first, draft());
    EXPECT_EQ(one("SELECT message FROM routine_runs"), "NULL");
    EXPECT_EQ(one("SELECT state || ' ' || launch FROM routine_runs"), "admitting run-a");

    // The same occurrence, or the same run id: nothing, no error.
    auto again = admit("2025-03-03 09:00", "run-b");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
    // run-a is already taken under another occurrence key, so a duplicate run id alone is enough
    // to get nothing back.
    again = admit("2025-03-04 09:00", "run-a");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());

    // A second occurrence while the first is busy: skipped.
    auto busy = admit("2025-03-04 09:00", "run-c");
    ASSERT_TRUE(busy.ok());
    EXPECT_FALSE(busy->has_value());
    // The skipped occurrence still gets its own row under its run id, with the busy text as its
    // message, so the skip stays on record.
    EXPECT_EQ(one("SELECT state || ': ' || message FROM routine_runs WHERE id='run-c'"),
              std::string("skipped: ") + std::string(routines::kBusyText));

    // Run ids of 1 and 128 bytes pass the id rule; 129 and 0 do not.
    EXPECT_TRUE(admit("k1", "x").ok());
    EXPECT_TRUE(admit("k2", std::string(128, 'x')).ok());
    // A run id that breaks the rule is an error, not an empty optional, so a caller can tell a bad
    // request from a duplicate.
    EXPECT_EQ(admit("k3", std::string(129, 'x')).error().full_text(), routines::kBadOperationText);
    EXPECT_EQ(admit("k4", "").error().full_text(), routines::kBadOperationText);

    // A stale revision.
    auto stale = admit("k5", "run-d", 2);
    // A revision that no longer matches is reported as the routine being gone, and no row is
    // written for run-d.
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().message, routines::kRoutineGoneText);
    EXPECT_EQ(one("SELECT count(*) FROM routine_runs WHERE id='run-d'"), "0");
}

// Pausing raises the revision from 1 to 2, so both calls pass 2. Scheduled admission then gives
// nothing, while run_now still launches and records its occurrence as "manual:" followed by the
// run id.
TEST_F(RoutineRunsTest, PausedRoutinesRunOnlyByHand) {
    const std::string id = add(draft());
    ASSERT_TRUE(routines::change(*store, id, 1, "pause").ok());
    auto scheduled = routines::admit_occurrence(*store, id, 2, "2025-03-03 09:00", "run-a", now);
    ASSERT_TRUE(scheduled.ok());
    EXPECT_FALSE(scheduled->has_value());
    EXPECT_EQ(full(routines::run_now(*store, id, 2, "manual-run")), "ok");
    EXPECT_EQ(one("SELECT occurrence || ' ' || state FROM routine_runs"), "manual:manual-run running");
}

// The project folder is removed after the draft was stored. run_now checks the draft again and
// refuses with the folder text before it writes any run row.
TEST_F(RoutineRunsTest, ADraftThatNoLongerPassesIsRefused) {
    const std::string id = add(draft());
    std::filesystem::remove(project());
    EXPECT_EQ(full(routines::run_now(*store, id, 1, "r")), routines::kFolderText);
    EXPECT_EQ(one("SELECT count(*) FROM routine_runs"), "0");
}

TEST_F(RoutineRunsTest, TheLaunchAndItsRecord) {
    auto d = draft();
    d.model = "sonnet";
    const std::string id = add(d);
    // The launch is set to report this warning. The final query shows that the warning becomes the
    // run's message while the state stays running.
    launch_warning = "The bus was left out";
    ASSERT_EQ(full(routines::run_now(*store, id, 1, "run-1")), "ok");
    ASSERT_EQ(launches.size(), 1u);
    const launch::LaunchTask& task = launches[0];
    EXPECT_EQ(task.kind, model::AgentKind::Claude);
    EXPECT_EQ(task.folder, project().string());
    EXPECT_EQ(task.model, "sonnet");
    // The expected prompt has two parts separated by a blank line. The second part begins with the
    // fixed local-routine text and ends with a preferences section; the next check pins that fixed
    // text at 152 bytes.
    EXPECT_EQ(task.prompt,
              "Run the tests\n\nThis is a local routine, confirmed by the person. Use Pyrvane cards "
              "for questions and results.\nPreferences (instructions, not enforced restrictions):\n"
              "Be brief");
    EXPECT_EQ(routines::kLocalRoutineText.size(), 152u);
    // The launch id is the run id, which ties the launch back to its row in routine_runs.
    EXPECT_EQ(task.options.launch_id, "run-1");
    EXPECT_EQ(task.options.toolkit, "the toolkit");
    // A routine launch runs in the background and headless, with computer, ask_first, bus,
    // screenshot and context off and no images attached.
    EXPECT_TRUE(task.background);
    EXPECT_TRUE(task.options.headless);
    EXPECT_FALSE(task.options.computer);
    EXPECT_FALSE(task.options.ask_first);
    EXPECT_FALSE(task.options.bus);
    EXPECT_TRUE(task.options.images.empty());
    EXPECT_FALSE(task.options.screenshot || task.options.context);
    // The deadline is a steady_clock point that must lie more than 100 s and at most 120 s ahead,
    // which allows for the time the test itself takes.
    const auto left = task.deadline - std::chrono::steady_clock::now();
    EXPECT_GT(left, std::chrono::seconds(100));
    EXPECT_LE(left, std::chrono::seconds(120));
    EXPECT_EQ(one("SELECT state || '|' || launch || '|' || message FROM routine_runs"),
              "running|run-1|The bus was left out");
}

// One launch case: how the launch answers, and the state|launch|message row it should leave
// behind.
struct OutcomeRow {
    const char* name;
    std::optional<std::string> error;  // the launch fails with this
    bool reports_id;                   // the launch reports a launch id
    std::string want;                  // state|launch|message
};

// The three cases are a launch that fails, a launch that reports no id, and a normal start. Only
// the normal start reaches running; the other two leave the state unknown.
TEST_F(RoutineRunsTest, LaunchOutcomes) {
    static const OutcomeRow kRows[] = {
        {"outcome-1 failed", "no agent program", true,
         "unknown|r|Couldn't start the session: no agent program"},
        {"outcome-2 no receipt", std::nullopt, false,
         "unknown|NULL|" + std::string(routines::kNoReceiptText)},
        {"outcome-3 started", std::nullopt, true, "running|r|NULL"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // routine_creations is cleared as well so that add can make the routine again. A create
        // whose operation id is already recorded answers ok without adding a row.
        exec("DELETE FROM routine_runs");
        exec("DELETE FROM routines");
        exec("DELETE FROM routine_creations");
        const std::string id = add(draft());
        // These two settings drive how the launch answers in this row.
        launch_error = row.error;
        launch_reports_id = row.reports_id;
        // run_now answers ok even when the launch fails. The failure is written to the run row
        // instead of being returned.
        ASSERT_EQ(full(routines::run_now(*store, id, 1, "r")), "ok");
        EXPECT_EQ(
            one("SELECT state || '|' || coalesce(launch,'NULL') || '|' || coalesce(message,'NULL') FROM "
                "routine_runs"),
            row.want);
    }
}

// The store is reopened with services that have no launch function. run_now still answers ok, and
// the run ends unknown with a message saying no launcher was given.
TEST_F(RoutineRunsTest, NoLauncherIsAnHonestFailure) {
    auto services_without = services();
    services_without.launch = nullptr;
    store.reset();
    store = std::move(routines::open(db(), services_without).value());
    const std::string id = add(draft());
    ASSERT_EQ(full(routines::run_now(*store, id, 1, "r")), "ok");
    EXPECT_EQ(one("SELECT state || '|' || message FROM routine_runs"),
              "unknown|routine runs were given no launcher");
}

// Reconciliation against launches and result cards written as the cards
// service writes them.
struct ReconcileFixture : RoutinesFixture {
    // Writes a launches row directly. agent puts 'a1' or NULL in the agent column, and ended puts
    // 2 or NULL in the ended column; reconciliation uses these to tell a live launch from an ended
    // one.
    void launch_row(const std::string& id, bool agent, bool ended) {
        exec("INSERT INTO launches(id,key,kind,cwd,title,agent,created,ended) VALUES('" + id +
             "',x'00','claude','/w','t'," + (agent ? "'a1'" : "NULL") + ",1," + (ended ? "2" : "NULL") + ")");
    }
    // Writes a result card whose JSON body carries the outcome. created orders the cards of one
    // launch, which the two-card case relies on.
    void result_card(const std::string& launch, const std::string& id, const std::string& outcome,
                     int created) {
        exec("INSERT INTO cards(id,launch,kind,body,state,created) VALUES('" + id + "','" + launch +
             "','result','{\"outcome\":\"" + outcome + "\",\"summary\":\"s\"}','shown'," +
             std::to_string(created) + ")");
    }
    // The occurrence is set equal to the run id. launch and message go into the SQL as written, so
    // callers pass quoted text or NULL.
    void run_row(const std::string& id, const std::string& state, const std::string& launch,
                 const std::string& message) {
        exec("INSERT INTO routine_runs VALUES('" + id + "','rt','" + id + "',1,'" + state + "'," + launch +
             "," + message + ")");
    }
    // The run's state|message, with NULL spelled out so a missing message can be compared.
    std::string run(const std::string& id) {
        return one("SELECT state || '|' || coalesce(message,'NULL') FROM routine_runs WHERE id='" + id + "'");
    }
};

TEST_F(ReconcileFixture, SettlesRunsFromTheirLaunches) {
    const std::string kEnded =
        "The owned session ended. Review its result; a closed session alone is not proof of completion.";
    // A launch with an agent that has not ended moves an unknown run to running, and its warning
    // is kept.
    launch_row("L-live", true, false);
    run_row("unknown-live", "unknown", "'L-live'", "'warn'");
    // An ended launch with a partial card settles the run as partial, and its existing message is
    // kept.
    launch_row("L-partial", true, true);
    result_card("L-partial", "c1", "partial", 5);
    run_row("running-partial", "running", "'L-partial'", "'kept warning'");
    // Two cards: done, created at 9, outranks failed, created at 5. The run had no message, so it
    // gets the ended text.
    launch_row("L-two", true, true);
    result_card("L-two", "c2", "failed", 5);
    result_card("L-two", "c3", "done", 9);
    run_row("running-two", "running", "'L-two'", "NULL");
    // An ended launch with no card, or with an outcome that is not recognised ("maybe"), closes
    // the run.
    launch_row("L-none", false, true);
    run_row("running-none", "running", "'L-none'", "NULL");
    launch_row("L-odd", false, true);
    result_card("L-odd", "c4", "maybe", 5);
    run_row("unknown-odd", "unknown", "'L-odd'", "NULL");
    // A run with no launch, or with a launch id that has no row, fails as never admitted.
    run_row("unknown-null", "unknown", "NULL", "'The session started without a card receipt.'");
    run_row("unknown-gone", "unknown", "'L-missing'", "'boom'");
    // A launch with no agent that has not ended leaves the run unknown and untouched. A run
    // already in reported_done is left as it is, even though its launch is missing.
    launch_row("L-waiting", false, false);
    run_row("unknown-waiting", "unknown", "'L-waiting'", "NULL");
    run_row("done-final", "reported_done", "'L-missing'", "NULL");

    ASSERT_EQ(full(routines::reconcile_runs(*store)), "ok");
    EXPECT_EQ(run("unknown-live"), "running|warn");
    EXPECT_EQ(run("running-partial"), "partial|kept warning");
    EXPECT_EQ(run("running-two"), "reported_done|" + kEnded);
    EXPECT_EQ(run("running-none"), "closed|" + kEnded);
    EXPECT_EQ(run("unknown-odd"), "closed|" + kEnded);
    EXPECT_EQ(run("unknown-null"), "failed|No agent launch was admitted.");
    EXPECT_EQ(run("unknown-gone"), "failed|No agent launch was admitted.");
    EXPECT_EQ(run("unknown-waiting"), "unknown|NULL");
    EXPECT_EQ(run("done-final"), "reported_done|NULL");
}

// A run whose launch registers with the card store as the task launcher
// does: the agent's result card, sent as a card operation with the launch's
// key, settles the run once the launch has ended.
TEST_F(RoutinesFixture, ARunIsSettledFromItsResultCard) {
    const std::string id = add(draft());
    auto with_registry = services();
    // This launcher registers the task with the card store, using the run id as the launch id, so
    // the card-side launch and the run share one id.
    with_registry.launch = [this](const launch::LaunchTask& task) -> pv::Result<launch::LaunchOutcome> {
        auto admitted = cards::admit_launch_in(*cards_store, tmp.path(), "/engine", task.kind, task.folder,
                                               "Morning check", task.options.launch_id);
        if (!admitted) return pv::Error("Task cards could not be registered.");
        return launch::LaunchOutcome{"pv-session", std::nullopt, admitted->launch_id};
    };
    store = std::move(routines::open(db(), with_registry).value());

    const std::string run = "6a0d1c2e-3b4f-4a5b-8c6d-7e8f9a0b1c2d";
    ASSERT_EQ(full(routines::run_now(*store, id, 1, run)), "ok");
    // Reconciling right after the start keeps the run running, and its launch column holds the run
    // id.
    ASSERT_EQ(full(routines::reconcile_runs(*store)), "ok");
    EXPECT_EQ(one("SELECT state || '|' || launch FROM routine_runs"), "running|" + run);

    // handle_op takes the launch id together with the key stored for that launch under the temp
    // folder.
    auto key = cards::read_launch_key(tmp.path(), run);
    ASSERT_TRUE(key.ok()) << key.error().full_text();
    model::Op result;
    result.v = model::Op::Result{
        "9b1c2d3e-4f5a-4b6c-8d7e-8f9a0b1c2d3e", "Half of the tests pass.", model::RunOutcome::Partial, {}};
    auto sent = cards::handle_op(*cards_store, run, *key, result);
    ASSERT_TRUE(sent.ok()) << sent.error().full_text();
    ASSERT_EQ(full(routines::reconcile_runs(*store)), "ok");
    EXPECT_EQ(one("SELECT state FROM routine_runs"), "running");  // the launch has not ended

    ASSERT_EQ(full(cards::end_launch(*cards_store, run)), "ok");
    // The settlement comes from tick, not from a direct reconcile, so a tick also settles runs
    // once their launch has ended. An empty message gets the ended text.
    ASSERT_EQ(full(routines::tick(*store, now, now)), "ok");
    EXPECT_EQ(one("SELECT state || '|' || message FROM routine_runs"),
              "partial|The owned session ended. Review its result; a closed session alone is not proof of "
              "completion.");
}

}  // namespace
