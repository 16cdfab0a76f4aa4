// The dispatcher of user actions: one step per kind, in the UI thread. Most
// kinds hand over to their handler; the small ones are done here (a few
// fields, one engine request, one shell call or one worker). Every kind has
// its step: a kind added without one does not compile.
#include <cstdint>
#include <limits>

#include "app/app.h"
#include "app/assistant/flow.h"
#include "app/helpers.h"
#include "app/report_helpers.h"
#include "app/workers/image_workers.h"
#include "app/workers/spawn.h"
#include "model/agents/kinds.h"
#include "model/debug_log.h"
#include "model/display.h"

namespace app {

using pv::json::Value;

namespace {

// How long after a harness retry a reported failure is still shown as installing (see
// hold_harness_failure).
constexpr std::chrono::milliseconds kHarnessTryShown{1500};
constexpr const char* kNoVesmarkDesktop = "Couldn't open Vesmark Desktop. Is it installed?";
// The settings tab index that OpenOwnKeySettings selects.
constexpr std::uint64_t kVesmarkTab = 2;
constexpr const char* kRoutineWithoutId =
    "Pyrvane can't change this routine: the engine listed it without a usable id.";

// Sets (or replaces) one key of an object.
void set_key(Value& object, std::string_view key, Value value) {
    // Replaces the value of the first member with the key in place, keeping its position, and
    // appends when there is none; any later duplicates of the key are left as they are.
    for (auto& member : object.members()) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    object.members().push_back({std::string(key), std::move(value), {}});
}

// A run or change names its routine by a text id and a 64-bit whole
// revision; the engine cannot read one that does not, and would never answer
// it, leaving every routine button waiting. Saves carry null for a new routine.
bool readable_routine_target(const Value& command) {
    // Commands other than run or change pass. The revision must be an integer that fits int64: 5
    // and -1 pass, while 2^63 read as unsigned fails, and so do 1.5 and a string.
    const Value* verb = command.find_last("action");
    if (verb == nullptr || !verb->is_string() ||
        (verb->as_string() != "run" && verb->as_string() != "change"))
        return true;
    const Value* id = command.find_last("id");
    const Value* revision = command.find_last("revision");
    if (id == nullptr || !id->is_string() || revision == nullptr || !revision->is_number()) return false;
    if (revision->num_kind() == pv::json::NumKind::I64) return true;
    return revision->num_kind() == pv::json::NumKind::U64 &&
           revision->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// The smallest engine request: an object with only a type.
Value typed(std::string_view type) { return Value::object({{"type", Value::string(std::string(type)), {}}}); }

// False for every kind, so that the dispatcher's last branch compiles only
// when no kind reaches it.
template <typename T>
inline constexpr bool kNoHandler = false;

}  // namespace

// Each branch is chosen at compile time by the alternative held in action.v. The action is taken
// by value, so branches may move its strings and values out.
void App::apply_action(Action action) {
    std::visit(
        [this](auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Action::TaskControl>) {
                // One control at a time: a press while one is being sent is dropped. The sending
                // marks are set only after the line is written, so a failed write shows its error
                // and leaves the buttons usable.
                if (model.control_sending) return;
                Value request = Value::object({{"type", Value::string("task.control"), {}},
                                               {"requestId", Value::string(new_uuid_string()), {}},
                                               {"action", Value::string(a.action), {}},
                                               {"launchId", Value::string(a.launch_id), {}}});
                // With computer use off the engine brings app access back
                // only where no driver can be had, and otherwise refuses
                // with the text that asks to turn computer use on.
                if (a.action == "continue")
                    request.members().push_back(
                        {"computerUse", Value::boolean(model.prefs.computer_use), {}});
                auto written = engine->write_line(request);
                if (!written.ok()) {
                    model.control_message = written.error().message;
                    return;
                }
                model.control_sending = true;
                task_control_sending = true;
                control_action = a.action;
            } else if constexpr (std::is_same_v<T, Action::ReviewRoutine>) {
                // A draft that does not deserialize is ignored without a message; otherwise the
                // routine form opens with it on the Routines view.
                auto form = model::Form::deserialize_value(a.draft);
                if (!form.ok()) return;
                ui.routine_form = std::move(*form);
                ui.routine_form.open = true;
                set_view(model::View::Routines);
            } else if constexpr (std::is_same_v<T, Action::RoutineCommand>) {
                // Only one routine request may be outstanding, and the command must be a JSON
                // object.
                if (model.routine_pending || !a.command.is_object()) return;
                // Checked before the command is moved, so a refused command leaves no pending
                // state.
                if (!readable_routine_target(a.command)) {
                    model.routine_error = kRoutineWithoutId;
                    return;
                }
                // The type is forced to "routine". A caller's string requestId is kept and
                // anything else is replaced by a fresh id, so the pending pair always holds the id
                // the engine receives, together with whether the verb was save.
                Value request = std::move(a.command);
                set_key(request, "type", Value::string("routine"));
                const Value* own = request.find_last("requestId");
                std::string id = own != nullptr && own->is_string() ? own->as_string() : new_uuid_string();
                set_key(request, "requestId", Value::string(id));
                const Value* verb = request.find_last("action");
                const bool save = verb != nullptr && verb->is_string() && verb->as_string() == "save";
                auto written = engine->write_line(request);
                if (!written.ok()) {
                    model.routine_error = written.error().message;
                    return;
                }
                model.routine_error.reset();
                model.routine_pending = std::make_pair(std::move(id), save);
            } else if constexpr (std::is_same_v<T, Action::StartShowMe>) {
                start_show_me(a.goal);
            } else if constexpr (std::is_same_v<T, Action::ShowMeButton>) {
                send_show_me_action(a.button);
            } else if constexpr (std::is_same_v<T, Action::RetryShowMeWithVesmarkAi>) {
                retry_show_me_with_vesmark_ai();
            } else if constexpr (std::is_same_v<T, Action::SetView>) {
                set_view(a.view);
            } else if constexpr (std::is_same_v<T, Action::ToggleView>) {
                // Choosing the view that is already open closes the panel.
                set_view(model.panel == a.view ? std::nullopt : std::optional<model::View>(a.view));
            } else if constexpr (std::is_same_v<T, Action::OpenAgent>) {
                open_agent_chat(a.agent_id);
            } else if constexpr (std::is_same_v<T, Action::ClearLaunchPreview>) {
                clear_launch_preview();
            } else if constexpr (std::is_same_v<T, Action::Compose>) {
                // With an agent, it opens that agent's chat. Otherwise it shows the Assistant
                // view, switching only when another view is open, and bumps the compose_focus
                // counter.
                if (a.agent_id) {
                    open_agent_chat(*a.agent_id);
                } else {
                    if (model.panel != model::View::Assistant) set_view(model::View::Assistant);
                    ++model.compose_focus;
                }
            } else if constexpr (std::is_same_v<T, Action::SendReply>) {
                reply(a.agent_id);
            } else if constexpr (std::is_same_v<T, Action::FocusAgent>) {
                // The engine raises the agent's terminal itself: an X11
                // window manager needs no permission handed to it first.
                auto id = send_request(Value::object(
                    {{"type", Value::string("focus"), {}}, {"agentId", Value::string(a.agent_id), {}}}));
                // The pending entry is keyed by the request id so that the reply can be matched to
                // the agent; nothing is recorded when send_request gives no id.
                if (id) pending[*id] = pending::Focus{a.agent_id};
            } else if constexpr (std::is_same_v<T, Action::DismissTurns>) {
                dismiss_turns(a.turn_keys);
            } else if constexpr (std::is_same_v<T, Action::AnswerAgent>) {
                answer_agent(a.agent_id, a.prompt_id, a.answer);
            } else if constexpr (std::is_same_v<T, Action::Dictate>) {
                start_dictation(std::move(a.target));
            } else if constexpr (std::is_same_v<T, Action::AnswerDictationOffer>) {
                answer_dictation_offer(a.accept);
            } else if constexpr (std::is_same_v<T, Action::OpenNewSession>) {
                open_new_session();
            } else if constexpr (std::is_same_v<T, Action::ChooseKind>) {
                choose_session_kind(a.kind);
            } else if constexpr (std::is_same_v<T, Action::RequestModels>) {
                request_models(a.kind);
            } else if constexpr (std::is_same_v<T, Action::ChooseModel>) {
                // Ignored when the new-session form has since moved to another kind, so a late
                // choice never lands on the wrong kind.
                if (inputs.new_session.kind == a.kind) inputs.new_session.model = std::move(a.model);
            } else if constexpr (std::is_same_v<T, Action::PickFolder>) {
                // The picker mark is set before the worker starts; the chosen folder comes back as
                // a FolderPicked message.
                windows.panel.picker_open = true;
                worker::spawn([out = worker_sender(), backends = backends] {
                    out.send(WorkerMessage::FolderPicked{backends->pick_folder()});
                });
            } else if constexpr (std::is_same_v<T, Action::SetOpenInTerminal>) {
                // Sets both the current form and the saved preference, then persists the state.
                inputs.new_session.open_in_terminal = a.on;
                model.prefs.open_in_terminal = a.on;
                save_state();
            } else if constexpr (std::is_same_v<T, Action::OpenAgentHomePage>) {
                if (auto page = model::agent_home_page(a.kind)) open_link(std::string(*page));
            } else if constexpr (std::is_same_v<T, Action::SetScreenshot>) {
                set_session_screenshot(a.on);
            } else if constexpr (std::is_same_v<T, Action::RetakeScreenshot> ||
                                 std::is_same_v<T, Action::AllowScreenCapture>) {
                retake_session_screenshot();
            } else if constexpr (std::is_same_v<T, Action::LaunchSession>) {
                // A refused launch is dropped: the Start button shows the
                // outstanding one.
                (void)launch_session(std::move(a.launch));
            } else if constexpr (std::is_same_v<T, Action::CloseLaunch>) {
                close_launch_preview();
            } else if constexpr (std::is_same_v<T, Action::TryInTerminal>) {
                retry_launch_in_terminal();
            } else if constexpr (std::is_same_v<T, Action::StartPointAsk>) {
                // The panel is gone before the screen is captured.
                if (model.point_ask.phase == model::PointAskPhase::Selecting) return;
                point_ask.pressed_at.reset();
                point_ask.hold_armed = false;
                set_view(std::nullopt);
                point_ask.start_at = clock_->now() + std::chrono::milliseconds(150);
            } else if constexpr (std::is_same_v<T, Action::ResetPointAsk>) {
                reset_point_ask();
            } else if constexpr (std::is_same_v<T, Action::ReselectArea>) {
                select_region();
            } else if constexpr (std::is_same_v<T, Action::ChoosePointAskAgent>) {
                choose_point_ask_agent(a.agent_id);
            } else if constexpr (std::is_same_v<T, Action::AskPointAsk>) {
                ask_point_ask();
            } else if constexpr (std::is_same_v<T, Action::SendPointAskToAgent>) {
                point_ask_to_agent();
            } else if constexpr (std::is_same_v<T, Action::CopyPointAskAnswer>) {
                copy_point_ask_answer();
            } else if constexpr (std::is_same_v<T, Action::PointAskOwnKeyFallback>) {
                use_own_key_fallback(a.turn_id);
            } else if constexpr (std::is_same_v<T, Action::PrepareHarness>) {
                retry_harness();
            } else if constexpr (std::is_same_v<T, Action::AskAssistant>) {
                assistant::ask(*this);
            } else if constexpr (std::is_same_v<T, Action::NewAskThread>) {
                assistant::start_new_thread(*this);
            } else if constexpr (std::is_same_v<T, Action::RetryWithoutOwnKey>) {
                assistant::retry_without_own_key(*this, a.turn_id);
            } else if constexpr (std::is_same_v<T, Action::DeliverTask>) {
                assistant::deliver_task(*this, a.turn_id);
            } else if constexpr (std::is_same_v<T, Action::OpenConversation>) {
                assistant::open_conversation(*this, a.conversation_id);
            } else if constexpr (std::is_same_v<T, Action::DeleteConversation>) {
                assistant::delete_conversation(*this, a.conversation_id);
            } else if constexpr (std::is_same_v<T, Action::ToggleAskInstead>) {
                model.assistant.ask_pyrvane_instead = !model.assistant.ask_pyrvane_instead;
                ++model.compose_focus;
            } else if constexpr (std::is_same_v<T, Action::BrowserSignIn>) {
                // The provider's enum value indexes kSignInProviderWords.
                start_browser_sign_in(
                    std::string(kSignInProviderWords[static_cast<std::size_t>(a.provider)]));
            } else if constexpr (std::is_same_v<T, Action::PasswordSignIn>) {
                start_password_sign_in(std::move(a.email), std::move(a.password));
            } else if constexpr (std::is_same_v<T, Action::CancelSignIn>) {
                // Moving the account generation on means work tagged with the old value no longer
                // matches; the job is dropped and the card leaves its pending state.
                account_generation->fetch_add(1);
                account_job.reset();
                model.account.pending = false;
            } else if constexpr (std::is_same_v<T, Action::OwnKeyCommand>) {
                send_own_key_command(std::move(a.command));
            } else if constexpr (std::is_same_v<T, Action::RemoveOwnKey>) {
                ui.own_key_editing = false;
                send_own_key_command(OwnKeyCommand{OwnKeyCommand::Remove{}});
            } else if constexpr (std::is_same_v<T, Action::OpenOwnKeySettings>) {
                // Selects the tab first, then runs the OpenSettings step through apply_action, so
                // the notification check and the hooks status start as they do for any settings
                // opening.
                ui.settings_tab = kVesmarkTab;
                apply_action(Action::OpenSettings{});
            } else if constexpr (std::is_same_v<T, Action::PairVesmark>) {
                (void)send_request(typed("vesmark.pair"));
            } else if constexpr (std::is_same_v<T, Action::CancelVesmarkPair>) {
                (void)send_request(typed("vesmark.cancelPair"));
            } else if constexpr (std::is_same_v<T, Action::ForgetVesmark>) {
                (void)send_request(typed("vesmark.forget"));
            } else if constexpr (std::is_same_v<T, Action::OpenVesmarkDesktop>) {
                if (!services_->shell_open("vesmark://").ok()) set_toast(kNoVesmarkDesktop);
            } else if constexpr (std::is_same_v<T, Action::OpenVesmarkSite>) {
                open_link(model::vesmark_site_address());
            } else if constexpr (std::is_same_v<T, Action::OpenSettings>) {
                check_notifications_allowed();
                start_hooks_status();
                windows.settings_open = true;
            } else if constexpr (std::is_same_v<T, Action::ApplyPrefs>) {
                apply_prefs(a.prefs);
            } else if constexpr (std::is_same_v<T, Action::SetHooks>) {
                run_hooks_command(a.install ? "install" : "uninstall");
            } else if constexpr (std::is_same_v<T, Action::ReportProblem>) {
                // When the report cannot be opened, the toast gives the support address instead.
                if (!services_->shell_open_path(compose_problem_report(model.agents)).ok())
                    set_toast("Write to " + std::string(kSupportAddress) + " about the problem.");
            } else if constexpr (std::is_same_v<T, Action::ShowWelcome>) {
                note_welcome_shown(0);
            } else if constexpr (std::is_same_v<T, Action::FinishWelcome>) {
                finish_welcome();
            } else if constexpr (std::is_same_v<T, Action::RemoveAppAnyway>) {
                run_uninstaller();
            } else if constexpr (std::is_same_v<T, Action::CopyText>) {
                // Stored in clipboard_text; nothing is written to the clipboard here.
                clipboard_text = std::move(a.text);
            } else if constexpr (std::is_same_v<T, Action::OpenLink>) {
                open_link(a.address);
            } else if constexpr (std::is_same_v<T, Action::RevealFile>) {
                auto shown = services_->reveal_in_explorer(a.path);
                if (!shown.ok()) set_toast("Couldn't show " + a.path + ": " + shown.error().full_text());
            } else if constexpr (std::is_same_v<T, Action::AnswerCard>) {
                answer_card(a.card_id, a.revision, a.answer);
            } else if constexpr (std::is_same_v<T, Action::PastePicture>) {
                // Pasted, dropped and picked images are all stored by workers under the local
                // screenshots folder.
                worker::spawn(
                    [out = worker_sender(), backends = backends, folder = folders_.local / "screenshots"] {
                        worker::paste_images(out, *backends, folder);
                    });
            } else if constexpr (std::is_same_v<T, Action::AttachFiles>) {
                worker::spawn([out = worker_sender(), files = std::move(a.paths),
                               folder = folders_.local / "screenshots"] {
                    worker::add_dropped_images(out, files, folder);
                });
            } else if constexpr (std::is_same_v<T, Action::PickImages>) {
                windows.panel.picker_open = true;
                worker::spawn(
                    [out = worker_sender(), backends = backends, folder = folders_.local / "screenshots"] {
                        worker::pick_and_add_images(out, *backends, folder);
                    });
            } else if constexpr (std::is_same_v<T, Action::RemoveImage>) {
                // Removes every attachment with this path and clears any attach problem.
                std::erase(model.assistant.attachments, a.path);
                model.assistant.attach_problem.reset();
            } else if constexpr (std::is_same_v<T, Action::OpenImage>) {
                open_link(a.path);
            } else if constexpr (std::is_same_v<T, Action::SignOut>) {
                sign_out();
            } else if constexpr (std::is_same_v<T, Action::UpdateNow>) {
                update_now();
            } else if constexpr (std::is_same_v<T, Action::RefreshToolkit>) {
                refresh_toolkit(false);
            } else if constexpr (std::is_same_v<T, Action::OpenToolkitList>) {
                refresh_toolkit(true);
            } else if constexpr (std::is_same_v<T, Action::OpenNotificationSettings>) {
                open_notification_settings();
            } else if constexpr (std::is_same_v<T, Action::SendLogs>) {
                send_logs_report();
            } else if constexpr (std::is_same_v<T, Action::StartUninstall>) {
                uninstall();
            } else if constexpr (std::is_same_v<T, Action::DismissUninstall>) {
                dismiss_uninstall_result();
            } else if constexpr (std::is_same_v<T, Action::SetUsageCounts>) {
                backends->set_usage_counts(a.on);
            } else if constexpr (std::is_same_v<T, Action::Quit>) {
                quit_ = true;
            } else {
                // Reached only by a kind with no branch above. kNoHandler<T> is false for every T
                // but depends on T, so the assertion fires only for that instantiation and the
                // build fails.
                static_assert(kNoHandler<T>, "an action kind without a step in App::apply_action");
            }
        },
        action.v);
}

// Unknown agents are ignored. The panel switches to Inbox unless Inbox or Agents is already open.
// The chat is reset only for a different agent, so reopening the same one keeps what is loaded,
// while history is requested again either way.
void App::open_agent_chat(const std::string& agent_id) {
    if (model::agent_by_id(model.agents, agent_id) == nullptr) return;
    model::debug_line("chat " + agent_id);
    if (model.panel != model::View::Inbox && model.panel != model::View::Agents) set_view(model::View::Inbox);
    if (!model.chat || model.chat->agent_id != agent_id) {
        model.chat = model::Chat{};
        model.chat->agent_id = agent_id;
        model.chat->supported = true;
        model.chat->loading = true;
    }
    keep_dictation_for(agent_id);
    inputs.drafts.recipient = agent_id;
    request_chat_history();
    ++model.compose_focus;
}

// Shows the harness as installing at once and opens a 1.5 s window in which hold_harness_failure
// keeps a reported failure out of view.
void App::retry_harness() {
    (void)send_request(typed("harness.prepare"));
    harness_try_until = clock_->now() + kHarnessTryShown;
    if (model.harness) {
        model.harness->status = model::HarnessState::Installing;
        model.harness->message.reset();
    }
}

// Any state but Failed drops the held failure. A failure reported inside the window is saved in
// harness_held and shown as installing. With a retry at t, Failed at t+1 s is held, but Failed at
// t+2 s is shown as it is.
void App::hold_harness_failure() {
    if (!model.harness || model.harness->status != model::HarnessState::Failed) {
        harness_held.reset();
        return;
    }
    if (!harness_try_until || clock_->now() >= *harness_try_until) return;
    harness_held = *model.harness;
    model.harness->status = model::HarnessState::Installing;
    model.harness->message.reset();
}

void App::check_notifications_allowed() {
    // Asked on a worker; the answer comes back as a NotificationsAllowed message.
    worker::spawn([out = worker_sender(), backends = backends] {
        out.send(WorkerMessage::NotificationsAllowed{backends->notifications_allowed()});
    });
}

}  // namespace app
