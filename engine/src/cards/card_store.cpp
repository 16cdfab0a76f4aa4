// [SECTION] Creating cards
// [SECTION] Answers
// [SECTION] Sweeps and cancellation
// [SECTION] Launches
#include "cards/card_store.h"

#include <algorithm>
#include <optional>

#include "cards/limits.h"
#include "cards/text_checks.h"
#include "common/json/reader.h"
#include "model/card_op_words.h"

namespace cards {
namespace {

// Given when the card has left waiting, when its lease has lapsed, and when the guarded update in
// answer_card matched no row.
constexpr const char* kNotWaiting = "The agent isn't waiting for this any more.";

// Only lowercase a to f count, so an uppercase UUID is not canonical.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// Requires exactly 36 characters, hyphens at 8, 13, 18 and 23, and lowercase hex everywhere else;
// version and variant digits are not checked.
bool is_canonical_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_here = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_here ? text[i] != '-' : !is_lower_hex(text[i])) return false;
    }
    return true;
}

// -----------------------------------------------------------------------------
// [SECTION] Creating cards
// -----------------------------------------------------------------------------

pv::Result<std::string> create_card(CardStore& store, std::string_view launch, std::string_view operation_id,
                                    std::string_view kind, const pv::json::Sorted& body, bool takes_answer) {
    // The whole creation runs under one store lock, so the duplicate check, the counts and the
    // insert all see the same table.
    auto [lock, db] = store.lock();
    if (store.gate().app_access_held()) return pv::Error("App access is paused; no question was created.");
    // The operation id becomes the card's id, which is why it must be a canonical UUID.
    if (!is_canonical_uuid(operation_id)) return pv::Error("Invalid card operation id");
    const std::string body_text = pv::json::compact(body);

    {
        // A repeat with the same launch, kind and compact body text returns the existing id
        // without a new row. Any difference is an error, so one id cannot name two different
        // cards.
        Stmt existing = PV_TRY(db.prepare("SELECT launch,kind,body FROM cards WHERE id=?1"));
        existing.bind(1, operation_id);
        if (PV_TRY(existing.step())) {
            if (existing.text(0) == launch && existing.text(1) == kind && existing.text(2) == body_text) {
                return std::string(operation_id);
            }
            return pv::Error("This operation already names a different card");
        }
    }

    // The counts cover every card of the launch, whatever its state; if no row comes back, both
    // stay 0.
    std::int64_t waiting = 0, total = 0;
    {
        Stmt counts = PV_TRY(db.prepare(
            "SELECT COUNT(*) FILTER (WHERE state = 'waiting'), COUNT(*) FROM cards WHERE launch = ?1"));
        counts.bind(1, launch);
        if (PV_TRY(counts.step())) {
            waiting = counts.int64(0);
            total = counts.int64(1);
        }
    }
    // Only cards that take an answer are held back by the waiting count, but every card counts
    // toward the per-launch total.
    if (takes_answer && waiting >= kMaxWaitingCards) {
        return pv::Error("4 cards are already waiting for the person; wait for those first");
    }
    if (total >= kMaxCardsPerLaunch) return pv::Error("this session has made too many cards");

    const std::int64_t now = store.now();
    // A card that takes an answer starts waiting, with a lease and an expiry counted from now.
    // Others start shown with both NULL, and sweep_cards never touches them because it only
    // matches waiting and answered cards.
    const std::optional<std::int64_t> lease = takes_answer ? std::optional(now + kLeaseMs) : std::nullopt;
    const std::optional<std::int64_t> expires = takes_answer ? std::optional(now + kExpiryMs) : std::nullopt;
    const model::CardState state = takes_answer ? model::CardState::Waiting : model::CardState::Shown;

    Stmt insert =
        PV_TRY(db.prepare("INSERT INTO cards(id, launch, kind, body, state, created, lease, expires) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    insert.bind(1, operation_id)
        .bind(2, launch)
        .bind(3, kind)
        .bind(4, std::string_view(body_text))
        .bind(5, model::word(state))
        .bind(6, now)
        .bind(7, lease)
        .bind(8, expires);
    PV_TRY(insert.run());
    return std::string(operation_id);
}

// -----------------------------------------------------------------------------
// [SECTION] Answers
// -----------------------------------------------------------------------------

namespace {

// Whether `choice` is exactly one of the text elements of the body's
// "options" array.
bool is_option(const pv::json::Value& body, const std::string& choice) {
    // A body that is not an object, or has no options array, allows no choice.
    const pv::json::Value* options = body.is_object() ? body.find("options") : nullptr;
    if (!options || !options->is_array()) return false;
    return std::any_of(options->items().begin(), options->items().end(), [&](const pv::json::Value& option) {
        return option.is_string() && option.as_string() == choice;
    });
}

// The answer as stored: {"choice"}, {"text"}, {"text", "done"} or {"done"}.
pv::Result<std::string> stored_answer(std::string_view kind, const pv::json::Value& body,
                                      const model::CardAnswer& answer,
                                      const std::optional<std::string>& text) {
    pv::json::Ordered out = pv::json::Ordered::object();
    if (kind == "ask") {
        // An ask needs exactly one of a choice and a text: both or neither is refused.
        if (answer.choice.has_value() == text.has_value()) {
            return pv::Error("Choose one of the options, or type an answer.");
        }
        if (answer.choice) {
            if (!is_option(body, *answer.choice))
                return pv::Error("Choose one of the options, or type an answer.");
            out["choice"] = *answer.choice;
        } else {
            out["text"] = *text;
        }
    } else if (kind == "handOff") {
        // A handOff needs done and must not carry a choice; text is optional and stored beside
        // done.
        if (!answer.done || answer.choice) return pv::Error("Say whether you did it.");
        if (text) out["text"] = *text;
        out["done"] = *answer.done;
    } else {
        return pv::Error("This card doesn't take an answer.");
    }
    return pv::json::compact(out);
}

}  // namespace

pv::Status answer_card(CardStore& store, std::string_view card_id, std::int64_t revision,
                       const model::CardAnswer& answer, std::string_view answered_by) {
    // The gate is held shared for the whole answer, with the store lock taken inside it, so access
    // cannot be paused between the check and the write.
    const computer::GateShared gate_guard = store.gate().gate_shared();
    if (store.gate().app_access_held()) return pv::Error("App access is paused; this answer was not queued.");
    {
        auto [lock, db] = store.lock();
        std::string kind, body_text;
        {
            Stmt card =
                PV_TRY(db.prepare("SELECT kind, body, state, revision, lease FROM cards WHERE id = ?1"));
            card.bind(1, card_id);
            if (!PV_TRY(card.step())) return pv::Error("This card isn't here any more.");
            kind = card.text(0).value_or("");
            body_text = card.text(1).value_or("");
            if (model::card_state_from_stored(card.text(2).value_or("")) != model::CardState::Waiting) {
                return pv::Error(kNotWaiting);
            }
            const std::optional<std::int64_t> lease = card.optional_int64(4);
            // A lease already past counts as not waiting, even before sweep_cards has marked the
            // card stopped.
            if (lease && *lease < store.now()) return pv::Error(kNotWaiting);
            // The revision the person saw must match, so an answer to a card that changed since it
            // was shown is refused.
            if (card.int64(3) != revision) return pv::Error("This card changed; look at it again.");
        }
        const pv::json::Value body = PV_TRY(pv::json::parse(body_text));

        std::optional<std::string> text;
        if (answer.text) {
            // Typed text is checked against the answer limit before it is shaped by kind.
            text = PV_TRY(check_required_text(limits::kAnswer.label, *answer.text, limits::kAnswer.limit));
        }
        const std::string stored = PV_TRY(stored_answer(kind, body, answer, text));

        Stmt update = PV_TRY(
            db.prepare("UPDATE cards SET state = 'answered', answer = ?2, answered_by = ?3, resolved = ?4, "
                       "revision = revision + 1 WHERE id = ?1 AND state = 'waiting' AND revision = ?5"));
        update.bind(1, card_id)
            .bind(2, std::string_view(stored))
            .bind(3, answered_by)
            .bind(4, store.now())
            .bind(5, revision);
        // The update repeats the waiting state and revision as conditions, so if another answer
        // got in first, zero rows change and the not-waiting error is given.
        if (PV_TRY(update.run()) == 0) return pv::Error(kNotWaiting);
    }
    // Waiters and listeners are told only after the store lock is released.
    wake_waiters(store);
    notify_changed(store);
    return pv::ok();
}

// -----------------------------------------------------------------------------
// [SECTION] Sweeps and cancellation
// -----------------------------------------------------------------------------

bool sweep_cards(CardStore& store) {
    // Expiry first: a card past both its expiry and its lease is expired.
    static const char* const kSteps[] = {
        "UPDATE cards SET state = 'expired', resolved = ?1, revision = revision + 1 "
        "WHERE state = 'waiting' AND expires < ?1",
        "UPDATE cards SET state = 'stopped', resolved = ?1, revision = revision + 1 "
        "WHERE state = 'waiting' AND lease < ?1",
        "UPDATE cards SET state = 'unconfirmed', revision = revision + 1 WHERE state = 'answered' AND lease "
        "< ?1",
    };
    // Runs the steps in order under one lock with a single now. Waiting past expiry becomes
    // expired, then waiting past lease becomes stopped, then answered past lease becomes
    // unconfirmed. A step that fails to prepare or run is skipped, and the changed rows are
    // summed; e.g. one expired and two stopped cards give 3 and a true result.
    const std::int64_t now = store.now();
    std::int64_t changed = 0;
    {
        auto [lock, db] = store.lock();
        for (const char* sql : kSteps) {
            pv::Result<Stmt> stmt = db.prepare(sql);
            if (!stmt.ok()) continue;
            stmt->bind(1, now);
            const pv::Result<std::int64_t> rows = stmt->run();
            if (rows.ok()) changed += *rows;
        }
    }
    // When nothing changed, nobody is woken or notified.
    if (changed == 0) return false;
    wake_waiters(store);
    notify_changed(store);
    return true;
}

// Ends every open card of every launch at once: answered cards become unconfirmed, waiting ones
// cancelled, all stamped with now.
pv::Status cancel_open_cards(CardStore& store) {
    {
        auto [lock, db] = store.lock();
        Stmt cancel = PV_TRY(db.prepare(
            "UPDATE cards SET state=CASE WHEN state='answered' THEN 'unconfirmed' ELSE 'cancelled' "
            "END,revision=revision+1,resolved=?1 WHERE state IN ('waiting','answered')"));
        cancel.bind(1, store.now());
        PV_TRY(cancel.run());
    }
    wake_waiters(store);
    notify_changed(store);
    return pv::ok();
}

// -----------------------------------------------------------------------------
// [SECTION] Launches
// -----------------------------------------------------------------------------

pv::Status end_launch(CardStore& store, std::string_view launch) {
    {
        auto [lock, db] = store.lock();
        Stmt end = PV_TRY(db.prepare("UPDATE launches SET ended=?2 WHERE id=?1"));
        end.bind(1, launch).bind(2, store.now());
        PV_TRY(end.run());
    }
    notify_changed(store);
    return pv::ok();
}

// Gives the session of a launch that has not ended. A prepare or step error gets the unavailable
// text as context, while no row or a NULL session give that text alone.
pv::Result<std::string> owned_session(CardStore& store, std::string_view launch) {
    constexpr const char* kUnavailable = "The owned session is not available";
    auto [lock, db] = store.lock();
    pv::Result<Stmt> stmt = db.prepare("SELECT session FROM launches WHERE id=?1 AND ended IS NULL");
    if (!stmt.ok()) return std::move(stmt).error().context(kUnavailable);
    stmt->bind(1, launch);
    pv::Result<bool> row = stmt->step();
    if (!row.ok()) return std::move(row).error().context(kUnavailable);
    if (!*row) return pv::Error(kUnavailable);
    std::optional<std::string> session = stmt->text(0);
    if (!session) return pv::Error(kUnavailable);
    return std::move(*session);
}

namespace {

// The session a live agent runs in, as a launch names it: its pty session, or
// the tmux session of its pane on the engine's own tmux socket.
std::optional<std::string> agent_session(const model::Agent& agent) {
    // Only a live agent has a session. A pty route with a non-empty session comes first, then a
    // tmux target on that one socket name.
    if (!agent.live) return std::nullopt;
    if (const auto* pty = std::get_if<model::Route::Pty>(&agent.route.via); pty && !pty->session.empty()) {
        return pty->session;
    }
    if (agent.tmux && agent.tmux->socket == "pyrvane") {
        const std::string& target = agent.tmux->target;
        // Keeps the part of the target before its first ":", or all of it when there is none; e.g.
        // "work:1.0" gives "work".
        return target.substr(0, target.find(':'));
    }
    return std::nullopt;
}

struct OpenLaunch {
    std::string id;                    // the launch id
    std::string session;               // its terminal session
    std::optional<std::string> agent;  // the agent session linked so far
};

}  // namespace

// Reads all open launches with a session first, then links each to the first agent whose session
// matches, writing only when the linked agent differs. A failed step ends the read and a failed
// update is skipped. Everything runs under one lock, and listeners are notified after it only if a
// row changed.
bool refresh_launch_agents(CardStore& store, const std::vector<model::Agent>& agents) {
    bool changed = false;
    {
        auto [lock, db] = store.lock();
        std::vector<OpenLaunch> launches;
        {
            pv::Result<Stmt> stmt = db.prepare(
                "SELECT id, session, agent FROM launches WHERE ended IS NULL AND session IS NOT NULL");
            if (!stmt.ok()) return false;
            for (;;) {
                pv::Result<bool> row = stmt->step();
                if (!row.ok() || !*row) break;
                std::optional<std::string> id = stmt->text(0);
                std::optional<std::string> session = stmt->text(1);
                // Rows with a NULL id or session are skipped.
                if (!id || !session) continue;
                launches.push_back({std::move(*id), std::move(*session), stmt->text(2)});
            }
        }
        for (const OpenLaunch& launch : launches) {
            const auto match = std::find_if(agents.begin(), agents.end(), [&](const model::Agent& agent) {
                return agent_session(agent) == launch.session;
            });
            // A launch with no matching agent keeps its existing link instead of having it
            // cleared.
            if (match == agents.end() || launch.agent == match->id) continue;
            pv::Result<Stmt> update = db.prepare("UPDATE launches SET agent = ?2 WHERE id = ?1");
            if (!update.ok()) continue;
            update->bind(1, std::string_view(launch.id)).bind(2, std::string_view(match->id));
            const pv::Result<std::int64_t> rows = update->run();
            if (rows.ok() && *rows > 0) changed = true;
        }
    }
    if (changed) notify_changed(store);
    return changed;
}

}  // namespace cards
