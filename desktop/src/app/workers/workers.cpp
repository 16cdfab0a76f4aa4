/*
 * Runs each desktop job on its worker thread. The body calls Backends, turns any error into a
 * plain pv::Error built from full_text(), and posts the outcome through the Sender as a
 * WorkerMessage. The key-store and own-key loops serve commands until receive() yields nothing or
 * a post fails. The own-key loop also publishes each outcome to the shared OwnKeySlot, which the
 * asks read through own_key_for before they call backends.ask. Asks stream through an AskReceiver
 * that returns Flow::Stop once the cancel counter or flag has moved or a post fails. answer_ask
 * then posts one closing message, and ask_ai posts its answer object unless the round was
 * cancelled.
 */
#include "app/workers/workers.h"

#include "app/assistant/answer_events.h"
#include "app/workers/own_key_text.h"
#include "app/workers/own_key_wait.h"
#include "model/saved_readers.h"

namespace worker {

using app::WorkerMessage;
using pv::json::Value;

namespace {

// Cap on the quick answer that screenshot_ask appends to a Point & Ask message, counted in UTF-8
// characters rather than bytes.
constexpr std::size_t kQuickAnswerLimit = 3000;
// Cap on the "instruction" text that ask_ai puts into a Show me answer, counted in UTF-8
// characters.
constexpr std::size_t kInstructionLimit = 500;

// The first `limit` characters of a UTF-8 text.
std::string first_chars(const std::string& text, std::size_t limit) {
    // Only lead bytes are counted, and the cut falls at the lead byte of character limit+1, so a
    // multi-byte character is never split. Example: "héllo" with limit 2, where é takes two bytes.
    // h and é's first byte count, é's second byte is skipped, and at l the count is 2, giving
    // substr(0, 3) = "hé".
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them, so they are neither
        // counted nor used as cut points.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // With limit 0, any non-empty text yields an empty string.
        if (chars == limit) return text.substr(0, i);
        ++chars;
    }
    // A text of at most limit characters comes back whole.
    return text;
}

// Replaces the value of the first member named key, or appends a new member, so each key appears
// once; ask_ai relies on this so a later Guidance or Via overwrites an earlier one.
void set_member(Value& object, std::string_view key, Value value) {
    for (auto& member : object.members()) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    object.members().push_back({std::string(key), std::move(value), {}});
}

// May block up to kOwnKeyWait while the slot is still loading. Whatever account::wait_for_own_key
// returns becomes the call's own_key, replacing any value already there.
std::optional<model::OwnKey> own_key_for(bool key_expected, const std::shared_ptr<OwnKeySlot>& slot,
                                         const vesmark_ai::AskRequest& request) {
    return account::wait_for_own_key(slot.get(), key_expected, request, kOwnKeyWait);
}

}  // namespace

// Ends when receive() yields nothing; a successful write or any delete posts nothing.
void key_store(KeyStoreBox::Receiver commands, Sender sender, std::shared_ptr<Backends> backends) {
    while (auto command = commands.receive()) {
        // An empty store means delete the saved refresh token; the delete's outcome is discarded.
        if (!command->store) {
            (void)backends->credential_delete(kRefreshTokenEntry);
            continue;
        }
        auto written = backends->credential_write(kRefreshTokenEntry, *command->store);
        // Drops the token from the command right after the write, before any notice is built.
        command->store.reset();
        // Only a failed write is reported, as a Notice of kKeyringNotice followed by the error
        // text; if that post fails, the worker ends.
        if (!written.ok()) {
            if (!sender.send(
                    WorkerMessage::Notice{std::string(kKeyringNotice) + written.error().full_text()}))
                return;
        }
    }
}

void own_key(OwnKeyBox::Receiver commands, Sender sender, std::shared_ptr<Backends> backends,
             std::shared_ptr<OwnKeySlot> slot) {
    while (auto command = commands.receive()) {
        // Each command becomes a key or its absence. Load reads the store, Save writes and returns
        // the key it wrote, and every other kind deletes the stored key.
        pv::Result<std::optional<model::OwnKey>> result = std::visit(
            [&](auto& c) -> pv::Result<std::optional<model::OwnKey>> {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, app::OwnKeyCommand::Load>) {
                    auto stored = backends->credential_read(kOwnKeyEntry);
                    if (!stored.ok()) return stored.error();
                    // Nothing stored is a successful load with no key, not an error.
                    if (!*stored) return std::optional<model::OwnKey>();
                    return own_key_from_stored_json(**stored);
                } else if constexpr (std::is_same_v<T, app::OwnKeyCommand::Save>) {
                    auto written = backends->credential_write(kOwnKeyEntry, own_key_to_json(c.key));
                    if (!written.ok()) return written.error();
                    // The captured event carries only the provider's word, looked up by the
                    // provider's enum index.
                    auto word = std::string(model::kProviderWords[static_cast<std::size_t>(c.key.provider)]);
                    backends->capture_event("own_key_saved",
                                            Value::object({{"provider", Value::string(word), {}}}));
                    // The saved key is the result as given, so the slot gets it without reading
                    // the store back.
                    return std::optional<model::OwnKey>(std::move(c.key));
                } else {
                    auto removed = backends->credential_delete(kOwnKeyEntry);
                    if (!removed.ok()) return removed.error();
                    backends->capture_event("own_key_removed", Value::object());
                    return std::optional<model::OwnKey>();
                }
            },
            command->v);
        // The slot learns the outcome before the App does, so an ask waiting in own_key_for can go
        // on even if the post below fails.
        if (result.ok()) {
            slot->publish(*result);
        } else {
            slot->settle_after_error();
        }
        // A failure is rebuilt from its full text so the App gets one flat message; a success
        // moves through unchanged.
        pv::Result<std::optional<model::OwnKey>> posted =
            result.ok() ? std::move(result)
                        : pv::Result<std::optional<model::OwnKey>>(pv::Error(result.error().full_text()));
        // A failed post means the App is gone, and it ends the worker.
        if (!sender.send(WorkerMessage::OwnKeyResult{std::move(posted)})) return;
    }
}

// Posts the engine's "status" output, or its error as full text; a failed post is ignored.
void hooks_status(const Sender& sender, Backends& backends) {
    auto output = backends.run_engine_hooks("status");
    if (!output.ok()) output = pv::Error(output.error().full_text());
    sender.send(WorkerMessage::HooksStatus{std::move(output)});
}

// On failure, the change's error is posted as the HooksStatus and no status is fetched. On
// success, the posted status comes from a second engine call, not from the change's output.
void change_hooks(const Sender& sender, Backends& backends, const std::string& command) {
    auto changed = backends.run_engine_hooks(command);
    if (!changed.ok()) {
        sender.send(WorkerMessage::HooksStatus{pv::Error(changed.error().full_text())});
        return;
    }
    hooks_status(sender, backends);
}

void uninstall(const Sender& sender, Backends& backends) {
    // A successful run passes its list of problems through as is, so only an empty list reports
    // nothing left behind.
    auto problems = backends.uninstall();
    // A clean-up that could not run at all is one problem, so that the
    // installer's uninstaller does not run as if everything was removed.
    std::vector<std::string> list =
        problems.ok() ? std::move(*problems)
                      : std::vector<std::string>{std::string(kCleanUpFailed) + problems.error().full_text()};
    sender.send(WorkerMessage::Uninstalled{std::move(list)});
}

void logs_report(const Sender& sender, Backends& backends, std::string diagnostics,
                 std::optional<std::string> token) {
    auto outcome = backends.send_problem_report(diagnostics, token);
    // Diagnostics and token are cleared right after the engine call, so neither is held while the
    // outcome is posted.
    diagnostics.clear();
    token.reset();
    if (!outcome.ok()) outcome = pv::Error(outcome.error().full_text());
    sender.send(WorkerMessage::LogsOutcome{std::move(outcome)});
}

void install_update(const Sender& sender, Backends& backends, const updater::Release& release,
                    bool automatic) {
    auto installed = backends.install_update(release);
    // Failures get an "Update failed: " prefix; automatic is posted back unchanged with the
    // outcome.
    if (!installed.ok()) installed = pv::Error("Update failed: " + installed.error().full_text());
    sender.send(WorkerMessage::UpdateInstalled{std::move(installed), automatic});
}

void answer_ask(const Sender& sender, Backends& backends, AnswerAsk ask) {
    // A local copy of the sender, captured by reference in both callbacks; it outlives them
    // because backends.ask returns before this function does.
    Sender stream = sender;
    // The own-key wait happens here on the worker thread, before the ask starts.
    ask.call.own_key = own_key_for(ask.use_own_key, ask.slot, ask.call.request);
    auto counter = ask.counter;
    const std::uint64_t value = ask.counter_value;
    const std::uint64_t turn = ask.turn;
    const bool point = ask.point_ask;
    // Context for the Ask path: forward_answer_event uses it with the counter and its start value,
    // and its callback posts each event as AskEvent with the event's generation and turn.
    assistant::AskThreadContext cx{
        *counter, value,
        [&stream](assistant::AnswerEvent&& e) {
            return stream.send(WorkerMessage::AskEvent{std::move(e.event), e.generation, e.turn});
        },
        turn};
    // The Point & Ask path checks the counter on every event. If it started at 4 and has since
    // moved to 5, the next event returns Stop and posts nothing; a failed post also stops.
    AskReceiver receiver = [&stream, &cx, counter, value, turn, point](const vesmark_ai::AskEvent& event) {
        if (!point) return assistant::forward_answer_event(cx, event);
        if (counter->load() != value) return vesmark_ai::Flow::Stop;
        bool sent = stream.send(WorkerMessage::PointAskEvent{event, value, turn});
        return sent ? vesmark_ai::Flow::Continue : vesmark_ai::Flow::Stop;
    };
    auto failure = backends.ask(ask.call, receiver);
    // A cancelled ask counts as no failure, so its Done carries no error.
    if (failure && failure->kind == model::AskError::Kind::Cancelled) failure.reset();
    // One Done is posted whatever happened, tagged with the counter's start value and the turn.
    if (point) {
        sender.send(WorkerMessage::PointAskDone{std::move(failure), value, turn});
    } else {
        sender.send(WorkerMessage::AskDone{std::move(failure), value, turn});
    }
}

void ask_ai(const Sender& sender, Backends& backends, ShowRound round) {
    // A round already cancelled skips the own-key wait and the ask, and posts nothing.
    if (round.cancel->load()) return;
    // guidance starts as null, so the answer always has that member, even when no Guidance event
    // arrives.
    Value answer = Value::object({{"guidance", Value(), {}}});
    round.call.own_key = own_key_for(round.use_own_key, round.slot, round.call.request);
    std::string text;
    auto cancel = round.cancel;
    // Text pieces are concatenated. A Guidance sets guidance, and goalId when present; a Via sets
    // via; other events are ignored. A set cancel flag stops the stream.
    AskReceiver receiver = [&text, &answer, cancel](const vesmark_ai::AskEvent& event) {
        if (cancel->load()) return vesmark_ai::Flow::Stop;
        if (const auto* piece = std::get_if<vesmark_ai::TextPiece>(&event)) {
            text += piece->text;
        } else if (const auto* guidance = std::get_if<vesmark_ai::Guidance>(&event)) {
            set_member(answer, "guidance", guidance->guidance);
            if (guidance->goal_id) set_member(answer, "goalId", Value::string(*guidance->goal_id));
        } else if (const auto* via = std::get_if<vesmark_ai::Via>(&event)) {
            set_member(answer, "via", Value::string(via->text));
        }
        return vesmark_ai::Flow::Continue;
    };
    auto failure = backends.ask(round.call, receiver);
    // The instruction is the first 500 characters of the whole text, set even when the ask failed.
    set_member(answer, "instruction", Value::string(first_chars(text, kInstructionLimit)));
    // The error text goes into the answer object, and the failure is posted as well.
    if (failure) set_member(answer, "error", Value::string(failure->display()));
    // Checked again because the flag can be set while the ask runs; a round cancelled by then
    // posts nothing.
    if (round.cancel->load()) return;
    sender.send(WorkerMessage::ShowAnswer{round.run_id, round.capture_id, std::move(failure),
                                          std::move(answer), round.round});
}

void screenshot_ask(const Sender& sender, Backends& backends, ScreenshotAsk ask) {
    std::vector<std::string> parts = std::move(ask.parts);
    // The picture is saved into the project first. If that fails, the whole message is dropped and
    // the agent gets the kScreenshotNotSaved error instead.
    if (ask.png) {
        auto saved = backends.save_into_project(*ask.png, ask.project, ask.screenshots);
        if (!saved.ok()) {
            sender.send(WorkerMessage::PointAskToAgent{pv::Error(std::string(kScreenshotNotSaved)),
                                                       ask.agent_id, ask.generation});
            return;
        }
        // This part starts with a newline, so after joining a blank line sits before it.
        parts.push_back("\nScreenshot of the part of my screen I selected: " + saved->string());
    }
    // Context lines become a single part joined by newlines; an empty list adds no part.
    if (!ask.context_lines.empty()) {
        std::string joined;
        for (const std::string& line : ask.context_lines) {
            if (!joined.empty()) joined += '\n';
            joined += line;
        }
        parts.push_back(std::move(joined));
    }
    if (ask.quick_answer) {
        parts.push_back("Vesmark's quick answer, for reference:\n" +
                        first_chars(*ask.quick_answer, kQuickAnswerLimit));
    }
    // Parts are joined with one newline between them: {"a", "b"} gives "a\nb", and no parts give
    // an empty message.
    std::string message;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) message += '\n';
        message += parts[i];
    }
    sender.send(WorkerMessage::PointAskToAgent{std::move(message), ask.agent_id, ask.generation});
}

void save_screenshot(const Sender& sender, Backends& backends, std::uint64_t generation) {
    // The save's outcome, path or error, is posted as is under the kNewSessionShot target.
    sender.send(app::WorkerMessage::ScreenshotSaved{std::string(kNewSessionShot), backends.save_screenshot(),
                                                    generation});
}

void save_screenshot_twin(const Sender& sender, Backends& backends, std::uint64_t generation) {
    // Same as save_screenshot, but under the kPointAskShot target.
    sender.send(app::WorkerMessage::ScreenshotSaved{std::string(kPointAskShot), backends.save_screenshot(),
                                                    generation});
}

void capture_screen(const Sender& sender, Backends& backends, std::uint64_t generation) {
    // The capture's outcome is posted as is, with the generation it was asked for.
    sender.send(app::WorkerMessage::ScreenCaptured{backends.capture_screen_shared(), generation});
}

void crop_region(const Sender& sender, os::SharedPicture picture, shots::CropRect rect,
                 std::uint64_t generation) {
    // Without a picture, nothing is cropped and kNothingSelected is posted as the error.
    auto png = picture ? shots::crop_to_png(*picture, rect)
                       : pv::Result<std::vector<std::uint8_t>>(pv::Error(shots::kNothingSelected));
    sender.send(app::WorkerMessage::RegionCropped{std::move(png), generation});
}

}  // namespace worker
