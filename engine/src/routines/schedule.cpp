/*
 * Runs one scheduler pass. The pass first reconciles earlier runs and then reads every routine.
 * For each enabled routine whose draft passes the check, it walks local dates from the window
 * start's date, clamped to kLookBackDays before today, up to today. Each candidate occurrence gets
 * a fresh run id and a key built from its local date and configured time, and admission decides
 * whether it is new. Admitted occurrences no older than kGrace are launched and older or
 * nonexistent times are stored as missed. The pass ends by upserting the single clock row, which
 * read_tick returns on the next start.
 */
#include "routines/schedule.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/random_uuid.h"
#include "routines/runs.h"

namespace routines {

namespace {

// The routine's candidates in this tick, each admitted, and launched or
// recorded as missed.
pv::Status schedule_routine(RoutineStore& store, const RoutineRow& row, const date::time_zone* zone,
                            Instant now, Instant since) {
    const model::Draft& draft = *row.draft;
    // A changed time that does not fit an Instant falls back to `since`, so the window then starts
    // at the last tick.
    const Instant changed = from_millis(row.changed).value_or(since);
    const Instant window_start = std::max(since, changed);
    const date::local_days today = std::chrono::floor<date::days>(zone->to_local(now));
    const date::local_days start_day = std::chrono::floor<date::days>(zone->to_local(window_start));
    // A window start 40 days back still begins the walk at today minus 30 days, so older
    // occurrences are never examined.
    const date::local_days first = std::max(start_day, today - date::days(kLookBackDays));
    const auto local_now = zone->to_local(now);
    // Seconds since local midnight, used only for a day whose configured time does not exist; for
    // example 09:00 local gives 32400.
    const auto local_seconds_today = std::chrono::floor<std::chrono::seconds>(local_now - today).count();
    // The configured time in seconds after midnight; for example 02:30 gives 9000.
    const std::int64_t configured = std::int64_t{draft.hour} * 3600 + std::int64_t{draft.minute} * 60;

    // The loop covers at most 31 dates. The break stops past today, and it stops at once when a
    // future changed time puts the window start after now.
    for (int i = 0; i <= kLookBackDays; ++i) {
        const date::local_days day = first + date::days(i);
        if (day > today) break;
        if (cadence_excludes(draft, day)) continue;
        const std::optional<Instant> at = occurrence_at(draft, zone, day);
        if (at) {
            // The window is open at its start: an instant equal to window_start already fell in
            // the previous tick's upper bound.
            if (!(window_start < *at && *at <= now)) continue;
        } else if (day == today && local_seconds_today < configured) {
            continue;
        }
        const std::string key = occurrence_key(day, draft.hour, draft.minute);
        const std::string run = new_run_id();
        // For example, at 09:00:00 with now 09:01:30 floors to 90 s and is launched; at 09:01:31
        // it is missed.
        const bool due = at && std::chrono::floor<std::chrono::seconds>(now - *at) <= kGrace;
        const std::optional<model::Draft> admitted =
            PV_TRY(admit_occurrence(store, row.id, row.revision, key, run, now));
        // None means the occurrence already has a run, the routine is paused, or a busy run made
        // this one skipped.
        if (!admitted) continue;
        if (due) {
            // No lock is held here; record_launch takes the store lock per step itself.
            PV_TRY(record_launch(store, run, *admitted));
            continue;
        }
        // The lock lives until the end of this iteration, covering only the missed update.
        auto [lock, db] = store.lock();
        cards::Stmt up = PV_TRY(db.prepare("UPDATE routine_runs SET state='missed',message=?2 WHERE id=?1"));
        up.bind(1, std::string_view(run)).bind(2, at ? kMissedText : kNoSuchTimeText);
        PV_TRY(up.run());
    }
    return pv::ok();
}

}  // namespace

std::string occurrence_key(date::local_days day, unsigned hour, unsigned minute) {
    return date::format("%F", day) + fmt::format(" {:02}:{:02}", hour, minute);
}

std::string new_run_id() {
    const std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

pv::Status tick(RoutineStore& store, Instant now, Instant since) {
    PV_TRY(reconcile_runs(store));
    const std::vector<RoutineRow> rows = PV_TRY(read_rows(store));
    for (const RoutineRow& row : rows) {
        if (!row.enabled || !row.draft) continue;  // paused, or a stored draft that does not read
        auto zone = validate_draft(*row.draft);
        if (!zone.ok()) continue;
        PV_TRY(schedule_routine(store, row, *zone, now, since));
    }
    auto [lock, db] = store.lock();
    cards::Stmt clock = PV_TRY(db.prepare(
        "INSERT INTO routine_clock VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET tick=excluded.tick"));
    clock.bind(1, to_millis(now));
    PV_TRY(clock.run());
    return pv::ok();
}

std::optional<Instant> read_tick(RoutineStore& store) {
    auto [lock, db] = store.lock();
    auto q = db.prepare("SELECT tick FROM routine_clock WHERE id=1");
    if (!q.ok()) return std::nullopt;
    auto row = q->step();
    if (!row.ok() || !*row || q->is_null(0)) return std::nullopt;
    return from_millis(q->int64(0));
}

}  // namespace routines
