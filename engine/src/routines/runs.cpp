/*
 * Admits, launches and settles routine runs, which are kept as rows of routine_runs.
 * admit_occurrence works in one transaction: it refuses a repeated run id or occurrence and loads
 * the named routine revision. It then stores the run as admitting, or as skipped when another run
 * of that routine is still active. record_launch starts the agent without holding the store and
 * then records the row as running or unknown, with the launch id and a message. reconcile_runs
 * settles unknown and running rows from the launches and cards tables. run_now chains admission
 * and launch for a manual request.
 */
#include "routines/runs.h"

#include <array>

#include "routines/tx.h"

namespace routines {

namespace {

// as_str indexes this array by the enum value, so the order must follow RoutineRunState's
// enumerators.
constexpr std::array<std::string_view, 9> kStateWords = {
    "admitting", "unknown", "running", "reported_done", "partial", "failed", "closed", "missed", "skipped"};

// Three statements, run in order. Unknown rows whose launch has an agent and has not ended become
// running. Running or unknown rows whose launch has ended take the outcome of the newest result
// card (done becomes reported_done; partial and failed stay; anything else becomes closed) and
// keep any message they already have. Unknown rows with no matching launch row become failed.
constexpr const char* kReconcile[] = {
    "UPDATE routine_runs SET state='running' WHERE state='unknown' AND launch IN "
    "(SELECT id FROM launches WHERE agent IS NOT NULL AND ended IS NULL)",
    "UPDATE routine_runs SET state=CASE (SELECT json_extract(body,'$.outcome') FROM cards WHERE "
    "launch=routine_runs.launch AND kind='result' ORDER BY created DESC LIMIT 1) WHEN 'done' THEN "
    "'reported_done' WHEN 'partial' THEN 'partial' WHEN 'failed' THEN 'failed' ELSE 'closed' END, "
    "message=COALESCE(message,'The owned session ended. Review its result; a closed session alone is not "
    "proof of completion.') WHERE state IN ('running','unknown') AND launch IN (SELECT id FROM launches "
    "WHERE ended IS NOT NULL)",
    "UPDATE routine_runs SET state='failed',message='No agent launch was admitted.' WHERE state='unknown' "
    "AND NOT EXISTS(SELECT 1 FROM launches WHERE id=routine_runs.launch)",
};

}  // namespace

std::string_view as_str(RoutineRunState state) { return kStateWords[static_cast<std::size_t>(state)]; }

pv::Result<std::optional<model::Draft>> admit_occurrence(RoutineStore& store, const std::string& routine,
                                                         std::int64_t revision, const std::string& occurrence,
                                                         const std::string& run, Instant now) {
    // A run id that is empty or too long is refused before the store is locked.
    if (run.empty() || run.size() > kMaxRunIdBytes) return pv::Error(std::string(kBadOperationText));
    auto [lock, db] = store.lock();
    Tx tx(db);
    PV_TRY(tx.began());

    cards::Stmt taken =
        PV_TRY(db.prepare("SELECT 1 FROM routine_runs WHERE id=?1 OR (routine=?2 AND occurrence=?3)"));
    taken.bind(1, std::string_view(run))
        .bind(2, std::string_view(routine))
        .bind(3, std::string_view(occurrence));
    // If a row already has this run id, or this routine and occurrence, nothing is written and no
    // draft is returned. Repeating a request or scheduling an occurrence twice therefore admits it
    // only once.
    if (PV_TRY(taken.step())) return std::optional<model::Draft>();

    cards::Stmt find = PV_TRY(db.prepare("SELECT draft,enabled FROM routines WHERE id=?1 AND revision=?2"));
    find.bind(1, std::string_view(routine)).bind(2, revision);
    auto found = find.step();
    if (!found.ok()) return std::move(found).error().context(std::string(kRoutineGoneText));
    if (!*found) {
        pv::Error gone{std::string(kRoutineGoneText)};
        gone.causes.push_back("no routine with this id and revision");
        return gone;
    }
    const std::string text = find.text(0).value_or("");
    const bool enabled = find.int64(1) != 0;
    // A disabled routine admits only manual occurrences, those starting "manual:" as run_now
    // builds them, and skips the rest without a row.
    if (!enabled && !occurrence.starts_with("manual:")) return std::optional<model::Draft>();

    cards::Stmt busy_q =
        PV_TRY(db.prepare("SELECT EXISTS(SELECT 1 FROM routine_runs WHERE routine=?1 AND state IN "
                          "('admitting','unknown','running'))"));
    busy_q.bind(1, std::string_view(routine));
    // The routine counts as busy when any of its runs is admitting, unknown or running.
    PV_TRY(busy_q.step());
    const bool busy = busy_q.int64(0) != 0;

    model::Draft draft = PV_TRY(model::Draft::from_json_text(text));
    // A stored draft that no longer passes the check fails the admission with that rule's message,
    // and no row is inserted.
    PV_TRY(validate_draft(draft));

    cards::Stmt add =
        PV_TRY(db.prepare("INSERT INTO routine_runs(id,routine,occurrence,admitted,state,message,launch) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?1)"));
    add.bind(1, std::string_view(run))
        .bind(2, std::string_view(routine))
        .bind(3, std::string_view(occurrence))
        .bind(4, to_millis(now))
        .bind(5, as_str(busy ? RoutineRunState::skipped : RoutineRunState::admitting));
    // A busy routine still gets a row, marked skipped with kBusyText. The occurrence is then
    // taken, and the caller gets no draft to launch.
    if (busy)
        add.bind(6, kBusyText);
    else
        add.bind_null(6);
    PV_TRY(add.run());
    PV_TRY(tx.commit());
    if (busy) return std::optional<model::Draft>();
    return std::optional<model::Draft>(std::move(draft));
}

launch::LaunchTask launch_for(const model::Draft& draft, const std::string& run,
                              const std::optional<std::string>& toolkit) {
    launch::LaunchTask task;
    task.kind = draft.kind;
    task.folder = draft.cwd;
    // The task, kLocalRoutineText and the preferences are joined with nothing else between them.
    task.prompt = draft.prompt + std::string(kLocalRoutineText) + draft.preferences;
    task.model = draft.model;
    task.background = true;
    task.deadline = std::chrono::steady_clock::now() + kLaunchDeadline;
    task.options.launch_id = run;
    task.options.toolkit = toolkit;
    task.options.computer = false;
    task.options.ask_first = false;
    task.options.bus = false;
    task.options.headless = true;
    return task;
}

pv::Status record_launch(RoutineStore& store, const std::string& run, const model::Draft& draft) {
    const RunServices& services = store.services();
    // Both the toolkit and the launcher are optional services. A missing launcher becomes an error
    // that is stored as the run's message.
    std::optional<std::string> toolkit = services.toolkit ? services.toolkit() : std::nullopt;
    pv::Result<launch::LaunchOutcome> started = services.launch
                                                    ? services.launch(launch_for(draft, run, toolkit))
                                                    : pv::Error("routine runs were given no launcher");
    RoutineRunState state = RoutineRunState::unknown;
    std::optional<std::string> launch_id;
    std::optional<std::string> message;
    // A launch error leaves the row unknown, with the launch set to the run id and the error's
    // full text as the message. A success without a launch id leaves it unknown with a null
    // launch, which the third reconcile statement then fails, since no launch row matches a null
    // id. A success with an id makes it running, with any warning as the message.
    if (!started.ok()) {
        launch_id = run;
        message = started.error().full_text();
    } else if (!started->launch_id) {
        message = std::string(kNoReceiptText);
    } else {
        state = RoutineRunState::running;
        launch_id = started->launch_id;
        message = started->warning;
    }
    // The store is locked only after the launch returns, so launching does not hold the lock.
    auto [lock, db] = store.lock();
    cards::Stmt up = PV_TRY(db.prepare(
        "UPDATE routine_runs SET state=?2,launch=?3,message=?4 WHERE id=?1 AND state='admitting'"));
    up.bind(1, std::string_view(run)).bind(2, as_str(state)).bind(3, launch_id).bind(4, message);
    PV_TRY(up.run());
    return pv::ok();
}

pv::Status reconcile_runs(RoutineStore& store) {
    auto [lock, db] = store.lock();
    for (const char* sql : kReconcile) PV_TRY(db.exec(sql));
    return pv::ok();
}

pv::Status run_now(RoutineStore& store, const std::string& id, std::int64_t revision,
                   const std::string& request_id) {
    const std::optional<model::Draft> draft =
        PV_TRY(admit_occurrence(store, id, revision, "manual:" + request_id, request_id, store.now()));
    // No draft back means a repeated request or a busy routine, so nothing is launched.
    if (!draft) return pv::ok();
    return record_launch(store, request_id, *draft);
}

}  // namespace routines
