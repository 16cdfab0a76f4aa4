// Show me's actions on the UI thread: starting a run for a typed goal, the
// step buttons, one AI round for each engine query, ending a run (also as
// failed), and the switch to the maker's AI after the own key failed. The
// lines written to the engine carry no request id; a failed write is left to
// the engine's supervision.
#include "app/app.h"
#include "app/helpers.h"
#include "app/show/shared_target.h"
#include "app/workers/spawn.h"
#include "common/utf8.h"
#include "model/ask/ask.h"
#include "model/debug_log.h"

namespace app {

using pv::json::Value;

namespace {

// Counted in code points, not bytes.
constexpr std::size_t kGoalLimit = 4000;  // characters
constexpr std::string_view kShowMeOff = "Show me is turned off in Settings";
constexpr std::string_view kSignInForShowMe = "Sign in to Vesmark to use Show me";
constexpr std::string_view kNoGoal = "Type what you want Pyrvane to show you";

// The first `limit` characters (code points) of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    // Each pass advances by one decoded code point's byte length, so "héllo" with limit 2 keeps
    // the 3 bytes of "hé" and never splits a character.
    for (std::size_t n = 0; n < limit && at < text.size(); ++n) at += pv::decode_utf8_at(text, at).size;
    return std::string(text.substr(0, at));
}

// An engine line with only its type and the run id; callers add any further members.
Value line(std::string type, const std::string& run_id) {
    return Value::object(
        {{"type", Value::string(std::move(type)), {}}, {"runId", Value::string(run_id), {}}});
}

Value member_or_null(const Value& object, std::string_view key) {
    const Value* v = object.is_object() ? object.find_last(key) : nullptr;
    // A missing member, or a non-object, gives JSON null, so the guidance below always carries
    // each of these keys.
    return v != nullptr ? *v : Value();
}

void remove_members(Value& object, std::initializer_list<std::string_view> keys) {
    if (!object.is_object()) return;
    auto& members = object.members();
    // Removes every member with one of the keys, duplicates included.
    std::erase_if(members, [&](const auto& m) {
        for (std::string_view k : keys)
            if (m.key == k) return true;
        return false;
    });
}

}  // namespace

void App::start_show_me(const std::string& goal) {
    if (!model.prefs.show_me) {
        show_toast(kShowMeOff);
        return;
    }
    // A signed-out user is sent to the Vesmark view to sign in.
    if (!model.account.signed_in) {
        show_toast(kSignInForShowMe);
        set_view(model::View::Vesmark);
        return;
    }
    std::string question = first_characters(pv::trim_white_space(goal), kGoalLimit);
    if (question.empty()) {
        show_toast(kNoGoal);
        return;
    }
    // An earlier run is stopped first, which writes show.stop for its id and sets its cancel flag
    // before the fresh run replaces it.
    stop_show_me();
    show_me = ShowMeRun{};
    show_me.run_id = new_uuid_string();
    show_me.question = question;
    (void)engine->write_line(line("show.start", *show_me.run_id));
    // The guide starts in its looking phase at step 1.
    model.guide = Value::object({{"phase", Value::string("looking"), {}},
                                 {"question", Value::string(std::move(question)), {}},
                                 {"step", Value::u64(1), {}}});
    set_view(model::View::ShowMe);
    // The guide's panel takes the keys (Escape ends the guide there), also
    // when it was started from the Point & Ask card.
    windows.panel.focus_once = true;
}

void App::send_show_me_action(const std::string& word) {
    // Stop is handled before the run check, so it also closes the view when no run is active.
    if (word == "stop") {
        stop_show_me();
        set_view(std::nullopt);
        return;
    }
    if (!show_me.run_id || show_me.run_id->empty()) return;
    hide_window_by_title();
    show_me.next_at.reset();
    show_me.awaiting_capture = true;
    show_me.release_overlay();
    Value request = line("show." + word, *show_me.run_id);
    // A step of 0 is sent as 1.
    request.members().push_back({"step", Value::u64(show_me.step == 0 ? 1 : show_me.step), {}});
    (void)engine->write_line(request);
}

void App::run_show_me_round(const Value& query) {
    // A round needs the run's picture and a signed-in session; a cancelled run takes no more
    // rounds.
    if (!show_me.picture || !account_session) return;
    if (show_me.cancel->load()) return;
    // Kept so that retry_show_me_with_vesmark_ai can send the same query again.
    show_me.last_round = query;
    show_me.fix.reset();
    const Value* round = query.find_last("round");
    // Only an unsigned integer round counts; anything else becomes 0.
    show_me.round = round != nullptr && round->is_number() && round->num_kind() == pv::json::NumKind::U64
                        ? round->as_u64()
                        : 0;
    const Value* capture = query.find_last("captureId");
    std::string capture_id =
        capture != nullptr && capture->is_string() ? capture->as_string() : std::string();
    Value guidance = Value::object(
        {{"roundId", Value::string(new_uuid_string()), {}},
         {"step", member_or_null(query, "step"), {}},
         {"captureId", Value::string(capture_id), {}},
         {"imageSize", Value::array({Value::u64(show_me.image_width), Value::u64(show_me.image_height)}), {}},
         {"elements", member_or_null(query, "elements"), {}},
         {"shown", member_or_null(query, "shown"), {}}});
    if (const Value* goal = query.find_last("goalId"); goal != nullptr && goal->is_string())
        guidance.members().push_back({"goalId", *goal, {}});
    show_me.instruction.clear();

    // The own key is used unless this run switched to the maker's AI, and only while the key is
    // saved or still loading.
    const bool own_key =
        !show_me.use_vesmark_ai && (model.own_key.status.state == model::KeyStatus::State::Saved ||
                                    model.own_key.status.state == model::KeyStatus::State::Loading);
    worker::ShowRound r;
    r.call.request.question = show_me.question;
    r.call.request.mode = "show";
    r.call.request.image = *show_me.picture;
    r.call.request.guidance = std::move(guidance);
    r.call.request.use_own_key = own_key;
    r.call.access_token = account_session->access_token;
    r.use_own_key = own_key;
    r.slot = own_key_slot;
    r.cancel = show_me.cancel;
    r.run_id = *show_me.run_id;
    r.capture_id = std::move(capture_id);
    r.round = show_me.round;
    worker::spawn([out = worker_sender(), backends = backends, r = std::move(r)]() mutable {
        worker::ask_ai(out, *backends, std::move(r));
    });
}

void App::retry_show_me_with_vesmark_ai() {
    // Acts only when the last round's fix was UseVesmark and there is a round to replay.
    if (show_me.fix != model::Fix::UseVesmark || !show_me.last_round) return;
    show_me.use_vesmark_ai = true;
    show_me.fix.reset();
    show_me.via.reset();
    // The failed round's message, fix and via leave the guide before the retry.
    if (model.guide) remove_members(*model.guide, {"message", "fix", "via"});
    backends->capture_event("own_key_fallback", Value::object());
    // A copy, because run_show_me_round assigns last_round from its argument.
    Value query = *show_me.last_round;
    run_show_me_round(query);
}

void App::set_show_me_failed(std::string text) {
    hide_window_by_title();
    show_me.release_overlay();
    show_me.next_at.reset();
    // Unlike stop_show_me, the run id and question are kept, so the guide can show the failure
    // while the engine is still told show.stop.
    show_me.cancel->store(true);
    model.guide = Value::object({{"phase", Value::string("failed"), {}},
                                 {"question", Value::string(show_me.question), {}},
                                 {"message", Value::string(std::move(text)), {}}});
    if (show_me.run_id) (void)engine->write_line(line("show.stop", *show_me.run_id));
}

void App::add_ask_route_fields(Value& object) const {
    if (!object.is_object()) return;
    // Replaces the first member with the key, or appends one.
    auto set = [&object](std::string_view key, Value value) {
        for (auto& m : object.members()) {
            if (m.key == key) {
                m.value = std::move(value);
                return;
            }
        }
        object.members().push_back({std::string(key), std::move(value), {}});
    };
    if (show_me.via) set("via", Value::string(*show_me.via));
    if (show_me.fix) set("fix", Value::string(std::string(model::word(*show_me.fix))));
}

void App::stop_show_me() {
    hide_window_by_title();
    // The shared capture state is cleared only when this run asked for a capture.
    if (show_me.capture_pending) {
        windows.capture.capture_pending = false;
        windows.capture.pending = {};
        show_me.capture_pending = false;
    }
    show_me.cancel->store(true);
    show_me.release_overlay();
    // Written before the reset below, which drops the run id.
    if (show_me.run_id) (void)engine->write_line(line("show.stop", *show_me.run_id));
    show_me = ShowMeRun{};
    model.guide.reset();
}

}  // namespace app
