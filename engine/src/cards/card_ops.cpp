/*
 * Carries out one card operation for a launched agent. handle_op checks the presented key's digest
 * against the launch's stored key and, while app access is held, refuses everything but hello,
 * wait, ack and cancel. perform then dispatches on the operation's variant. Operations that make a
 * card go through create, which calls create_card and replies with the card id; the others update
 * rows of launches or cards under the store lock. do_wait polls one card, renewing its lease and
 * sleeping on the store's change counter until the card leaves waiting or kWaitHold passes. After
 * every successful operation except wait, the store's listeners are notified.
 */
#include "cards/card_ops.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cards/card_store.h"
#include "cards/cards_list.h"
#include "cards/launch_registry.h"
#include "cards/list_checks.h"
#include "cards/text_checks.h"
#include "cards/url_check.h"
#include "common/json/reader.h"

namespace cards {
namespace {

using pv::json::Sorted;

// Error texts shared by several operations. kNotAllowed is given both for a launch with no stored
// key and for a wrong key, so the two cases look the same to the caller.
constexpr const char* kNotAllowed = "not allowed";
constexpr const char* kPaused = "App access is paused. Wait for the person to continue.";
constexpr const char* kNoSuchCard = "no such card";

// Merges the lambdas in perform into one visitor for std::visit, each lambda handling one
// operation type.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Whether the zone name reads as an IANA name (letters, digits, "/_+-").
bool plain_zone_name(std::string_view name) {
    // Rejects empty names, names starting with "/" and any containing "..", then allows only ASCII
    // letters, digits and "/_+-". E.g. "America/New_York" passes, while "UTC 0" fails on the
    // space.
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '/' || c == '_' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Missing text and text that does not parse both give JSON null, so a bad stored value reads as
// absent instead of failing the operation.
Sorted parse_or_null(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    auto parsed = pv::json::parse(*text);
    if (!parsed.ok()) return nullptr;
    return pv::json::to_sorted(*parsed);
}

// Forwards to check_required_text; the label names the field in its error text.
pv::Result<std::string> required(std::string_view label, std::string_view text, std::size_t limit) {
    return check_required_text(label, text, limit);
}

// The operations that create a card, after their checks.
pv::Result<Sorted> create(CardStore& store, std::string_view launch, const std::string& op_id,
                          std::string_view kind, const Sorted& body, bool takes_answer) {
    // On a repeat of an identical operation, create_card gives back the same operation id, so the
    // reply names the same card again.
    std::string id = PV_TRY(create_card(store, launch, op_id, kind, body, takes_answer));
    Sorted reply = Sorted::object();
    reply["card"] = std::move(id);
    return reply;
}

pv::Result<Sorted> do_wait(CardStore& store, std::string_view launch, const std::string& card) {
    // The hold is measured on the steady clock, separately from the store's own clock, which is
    // used for leases and expiry.
    const auto deadline = std::chrono::steady_clock::now() + kWaitHold;
    for (;;) {
        // Each pass sweeps first, so lapsed leases and expiries are applied before the card is
        // read.
        sweep_cards(store);
        // The change count is taken before the row is read and is passed to wait_for_change below,
        // so the sleep is measured against the state this pass saw.
        const std::uint64_t seen = store.change_count();
        const std::int64_t now = store.now();
        std::string state_text;
        std::optional<std::string> answer;
        std::optional<std::int64_t> expires;
        {
            auto [lock, db] = store.lock();
            // Renews the lease to now + kLeaseMs only while the card is waiting or answered and
            // its lease has not lapsed. A lapsed lease is left for sweep_cards, so a late wait
            // cannot revive a stopped card.
            Stmt renew =
                PV_TRY(db.prepare("UPDATE cards SET lease = ?3 WHERE id = ?1 AND launch = ?2 AND state IN "
                                  "('waiting', 'answered') "
                                  "AND lease >= ?4"));
            renew.bind(1, std::string_view(card)).bind(2, launch).bind(3, now + kLeaseMs).bind(4, now);
            PV_TRY(renew.run());
            Stmt select =
                PV_TRY(db.prepare("SELECT state, answer, expires FROM cards WHERE id = ?1 AND launch = ?2"));
            select.bind(1, std::string_view(card)).bind(2, launch);
            // A missing id and another launch's card both give "no such card".
            if (!PV_TRY(select.step())) return pv::Error(kNoSuchCard);
            state_text = select.text(0).value_or("");
            answer = select.text(1);
            expires = select.optional_int64(2);
        }
        const model::CardState state = model::card_state_from_stored(state_text);
        // Any state but waiting ends the wait. The gate is held shared while access is checked,
        // and an answer is sent only for an answered card while access is not held; otherwise
        // "answer" stays null.
        if (state != model::CardState::Waiting) {
            computer::GateShared shared(store.gate());
            Sorted reply = Sorted::object();
            reply["state"] = state;
            reply["answer"] = nullptr;
            if (state == model::CardState::Answered && !store.gate().app_access_held())
                reply["answer"] = parse_or_null(answer);
            return reply;
        }
        // The expiry has passed, but this pass's sweep ran before now was read, so it sweeps again
        // and loops at once instead of sleeping.
        if (expires && *expires <= now) {
            sweep_cards(store);
            // A clock that does not move would otherwise spin here.
            if (std::chrono::steady_clock::now() >= deadline) break;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // A waiting card without an expiry sleeps out the time left.
        std::chrono::milliseconds sleep = left;
        // Sleeps no longer than until the expiry, and at least 1 ms. E.g. 4000 ms left with the
        // expiry 300 ms ahead sleeps 300 ms.
        if (expires)
            sleep = std::min(left, std::chrono::milliseconds(std::max<std::int64_t>(*expires - now, 1)));
        store.wait_for_change(seen, sleep);
    }
    // The hold ran out with the card still waiting; this reply has no "answer" key at all.
    Sorted reply = Sorted::object();
    reply["state"] = "waiting";
    return reply;
}

// A missing launch row gives no text, which parse_steps turns into an empty array.
pv::Result<Sorted> read_steps(Db& db, std::string_view launch) {
    Stmt select = PV_TRY(db.prepare("SELECT steps FROM launches WHERE id = ?1"));
    select.bind(1, launch);
    std::optional<std::string> text;
    if (PV_TRY(select.step())) text = select.text(0);
    return parse_steps(text);
}

// Stores the steps as compact JSON and bumps the launch's revision along with them.
pv::Status write_steps(Db& db, std::string_view launch, const Sorted& steps) {
    Stmt update = PV_TRY(db.prepare("UPDATE launches SET steps = ?2, revision = revision + 1 WHERE id = ?1"));
    const std::string text = pv::json::compact(steps);
    update.bind(1, launch).bind(2, std::string_view(text));
    PV_TRY(update.run());
    return {};
}

// One operation after the prologue.
pv::Result<Sorted> perform(CardStore& store, std::string_view launch, const model::Op& op, std::int64_t now) {
    // One empty object, returned by every operation with nothing to report.
    const Sorted empty = Sorted::object();
    return std::visit(
        Overloaded{
            [&](const model::Op::Hello&) -> pv::Result<Sorted> {
                auto [lock, db] = store.lock();
                // Marks the launch's tools column with 1; the reply is empty.
                Stmt update = PV_TRY(db.prepare("UPDATE launches SET tools = 1 WHERE id = ?1"));
                update.bind(1, launch);
                PV_TRY(update.run());
                return empty;
            },
            [&](const model::Op::Guide& g) -> pv::Result<Sorted> {
                // A guide question becomes a handOff card with reason "other" and guide true, and
                // it takes an answer.
                std::string question = PV_TRY(required("question", g.question, 200));
                Sorted body = {{"reason", "other"}, {"step", question}, {"guide", true}};
                return create(store, launch, g.operation_id, "handOff", body, true);
            },
            [&](const model::Op::SuggestRoutine& s) -> pv::Result<Sorted> {
                // Builds a routine draft from the launch's kind and working folder plus fixed
                // defaults (daily at 9:00, weekday 0, the local time zone, empty preferences). The
                // card takes no answer, so it is created shown rather than waiting.
                std::string name = PV_TRY(required("name", s.name, 120));
                std::string prompt = PV_TRY(check_required_text("prompt", s.prompt, 8000));
                std::pair<std::string, std::string> kind_cwd;
                {
                    auto [lock, db] = store.lock();
                    kind_cwd = PV_TRY(launch_kind_and_cwd(db, launch));
                }
                Sorted draft = {{"name", name},
                                {"prompt", prompt},
                                {"cwd", kind_cwd.second},
                                {"kind", kind_cwd.first},
                                {"timezone", local_time_zone()},
                                {"cadence", "daily"},
                                {"hour", 9},
                                {"minute", 0},
                                {"weekday", 0},
                                {"preferences", ""}};
                Sorted body = {{"routine", draft}};
                return create(store, launch, s.operation_id, "routine", body, false);
            },
            [&](const model::Op::Ask& a) -> pv::Result<Sorted> {
                std::string question = PV_TRY(required("question", a.question, 500));
                // A missing detail is stored as null. The options are the checked list that
                // answer_card later matches a choice against.
                std::optional<std::string> details = PV_TRY(check_details(a.details));
                std::vector<std::string> options = PV_TRY(check_options(a.options));
                Sorted body = Sorted::object();
                body["question"] = question;
                body["details"] = details ? Sorted(*details) : Sorted(nullptr);
                body["options"] = options;
                return create(store, launch, a.operation_id, "ask", body, true);
            },
            [&](const model::Op::HandOff& h) -> pv::Result<Sorted> {
                std::string step = PV_TRY(required("step", h.step, 200));
                std::optional<std::string> why = PV_TRY(check_why(h.why));
                std::vector<std::string> instructions = PV_TRY(check_instructions(h.instructions));
                std::optional<std::string> url;
                // A URL is checked only when the given one is not blank, and check_url also sees
                // the hand-off's reason; a blank or absent URL is stored as null.
                if (std::optional<std::string> given = non_blank(h.url))
                    url = PV_TRY(check_url(h.reason, *given));
                Sorted body = Sorted::object();
                body["reason"] = h.reason;
                body["step"] = step;
                body["why"] = why ? Sorted(*why) : Sorted(nullptr);
                body["instructions"] = instructions;
                body["url"] = url ? Sorted(*url) : Sorted(nullptr);
                return create(store, launch, h.operation_id, "handOff", body, true);
            },
            [&](const model::Op::Wait& w) -> pv::Result<Sorted> { return do_wait(store, launch, w.card); },
            [&](const model::Op::Ack& a) -> pv::Result<Sorted> {
                // Moves an answered or unconfirmed card of this launch to delivered, stamped with
                // now. Any other card or state matches no row, and that is still no error.
                auto [lock, db] = store.lock();
                Stmt update = PV_TRY(db.prepare(
                    "UPDATE cards SET state = 'delivered', delivered = ?3, revision = revision + 1 "
                    "WHERE id = ?1 AND launch = ?2 AND state IN ('answered', 'unconfirmed')"));
                update.bind(1, std::string_view(a.card)).bind(2, launch).bind(3, now);
                PV_TRY(update.run());
                return empty;
            },
            [&](const model::Op::Cancel& c) -> pv::Result<Sorted> {
                {
                    // An answered card becomes unconfirmed and a waiting one becomes cancelled.
                    // The lock is released before wake_waiters runs.
                    auto [lock, db] = store.lock();
                    Stmt update =
                        PV_TRY(db.prepare("UPDATE cards SET state = CASE WHEN state='answered' THEN "
                                          "'unconfirmed' ELSE 'cancelled' "
                                          "END, resolved = ?3, revision = revision + 1 WHERE id = ?1 AND "
                                          "launch = ?2 AND state IN "
                                          "('waiting','answered')"));
                    update.bind(1, std::string_view(c.card)).bind(2, launch).bind(3, now);
                    PV_TRY(update.run());
                }
                wake_waiters(store);
                return empty;
            },
            [&](const model::Op::Status& s) -> pv::Result<Sorted> {
                // After check_text, an empty status is stored as NULL rather than as empty text.
                std::string text = PV_TRY(check_text("status", s.text, 200));
                auto [lock, db] = store.lock();
                Stmt update = PV_TRY(
                    db.prepare("UPDATE launches SET status = ?2, revision = revision + 1 WHERE id = ?1"));
                update.bind(1, launch).bind(2,
                                            text.empty() ? std::nullopt : std::optional<std::string>(text));
                PV_TRY(update.run());
                return empty;
            },
            [&](const model::Op::Steps& s) -> pv::Result<Sorted> {
                // The 12-step cap is checked before taking the lock. Each new step is marked done
                // only if an old step with the same id was done, so resending the list keeps
                // progress; e.g. old [a done] and new [a, b] gives a done and b not done.
                if (s.steps.size() > 12) return pv::Error("at most 12 steps");
                auto [lock, db] = store.lock();
                const Sorted old = PV_TRY(read_steps(db, launch));
                std::vector<model::StepIn> checked = PV_TRY(check_steps(s.steps));
                Sorted steps = Sorted::array();
                for (const model::StepIn& step : checked) {
                    bool done = false;
                    for (const Sorted& o : old) {
                        if (!o.is_object()) continue;
                        auto id = o.find("id");
                        auto d = o.find("done");
                        if (id != o.end() && id->is_string() && *id == step.id && d != o.end() && *d == true)
                            done = true;
                    }
                    steps.push_back({{"id", step.id}, {"title", step.title}, {"done", done}});
                }
                PV_TRY(write_steps(db, launch, steps));
                return empty;
            },
            [&](const model::Op::StepDone& d) -> pv::Result<Sorted> {
                // Marks the first step whose id matches. An unknown id is an error, and then
                // nothing is written.
                auto [lock, db] = store.lock();
                Sorted steps = PV_TRY(read_steps(db, launch));
                Sorted* found = nullptr;
                for (Sorted& s : steps) {
                    if (!s.is_object()) continue;
                    auto id = s.find("id");
                    if (id != s.end() && id->is_string() && id->get_ref<const std::string&>() == d.id) {
                        found = &s;
                        break;
                    }
                }
                if (!found) return pv::Error("no step with that id; set_steps first");
                (*found)["done"] = true;
                PV_TRY(write_steps(db, launch, steps));
                return empty;
            },
            [&](const model::Op::Result& r) -> pv::Result<Sorted> {
                // The summary, file count and file list are all checked before the card is made;
                // it takes no answer.
                std::string summary = PV_TRY(required("summary", r.summary, 4000));
                PV_TRY(check_file_count(r.files));
                Sorted files = PV_TRY(files_json(r.files));
                Sorted body = Sorted::object();
                body["summary"] = summary;
                body["outcome"] = r.outcome;
                body["files"] = std::move(files);
                return create(store, launch, r.operation_id, "result", body, false);
            },
        },
        op.v);
}

}  // namespace

// Tries three sources in order and keeps the first name that passes plain_zone_name. These are TZ
// with a leading ":" dropped, the part of the /etc/localtime link target after "zoneinfo/", then
// the first line of /etc/timezone. If none fits, the result is the empty text.
std::string local_time_zone() {
    if (const char* tz = std::getenv("TZ")) {
        std::string_view name = tz;
        if (!name.empty() && name.front() == ':') name.remove_prefix(1);
        if (plain_zone_name(name)) return std::string(name);
    }
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        const std::string text = target.string();
        const std::size_t at = text.find("zoneinfo/");
        // The 9 skips the length of "zoneinfo/"; e.g. a link to /usr/share/zoneinfo/Europe/Paris
        // gives "Europe/Paris".
        if (at != std::string::npos && plain_zone_name(text.substr(at + 9))) return text.substr(at + 9);
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        const std::string name(trim_white_space(line));
        if (plain_zone_name(name)) return name;
    }
    return "";
}

// Anything that is not a JSON array, including the null from missing or unparsable text, becomes
// an empty array.
Sorted parse_steps(const std::optional<std::string>& text) {
    Sorted steps = parse_or_null(text);
    if (!steps.is_array()) return Sorted::array();
    return steps;
}

pv::Result<Sorted> handle_op(CardStore& store, std::string_view launch, std::string_view key,
                             const model::Op& op) {
    // The stored key is read under the lock, which is released before the compare; each operation
    // takes the lock again as it needs it.
    std::optional<std::vector<std::uint8_t>> stored;
    {
        auto [lock, db] = store.lock();
        Stmt select = PV_TRY(db.prepare("SELECT key FROM launches WHERE id = ?1"));
        select.bind(1, launch);
        if (PV_TRY(select.step())) stored = select.blob(0);
    }
    // Only a digest of the key is stored and compared with same_bytes. A missing launch or a
    // different digest both give "not allowed".
    const auto digest = key_digest(key);
    if (!stored || !same_bytes(*stored, digest)) return pv::Error(kNotAllowed);
    // These four still run while access is paused, so an agent can open, wait on, acknowledge or
    // cancel; every other operation gets the paused text.
    const bool always_allowed =
        std::holds_alternative<model::Op::Hello>(op.v) || std::holds_alternative<model::Op::Wait>(op.v) ||
        std::holds_alternative<model::Op::Ack>(op.v) || std::holds_alternative<model::Op::Cancel>(op.v);
    if (!always_allowed && store.gate().app_access_held()) return pv::Error(kPaused);
    // One timestamp from the store's clock serves the whole operation.
    const std::int64_t now = store.now();
    Sorted reply = PV_TRY(perform(store, launch, op, now));
    // Wait is left out of the notification even though it renews the lease. Every other successful
    // operation notifies, even when it changed no row, while a failed one has already returned
    // above.
    if (!std::holds_alternative<model::Op::Wait>(op.v)) notify_changed(store);
    return reply;
}

}  // namespace cards
