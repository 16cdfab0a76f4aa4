// Worker messages: the dispatch, and the kinds of the desktop itself
// (notices, tray and hotkeys, activation, the account, the own AI key,
// updates, the engine's hooks, uninstall, the logs report and the
// notification setting). The results of Ask, Point & Ask, captures,
// dictation and Show me have their own files.
#include <cctype>

#include "account/session_flows.h"
#include "app/assistant/flow.h"
#include "app/report_helpers.h"
#include "app/workers/own_key_text.h"
#include "app/workers/results.h"
#include "common/wipe.h"
#include "model/debug_log.h"
#include "updater/version.h"

namespace app {

namespace {

// Prefix of the own-key error shown when a save or remove fails; on_own_key_result appends the key
// store's own message in parentheses.
constexpr const char* kKeyring =
    "Pyrvane can't reach the system keyring (Secret Service), so it can't save or use "
    "your "
    "key. Unlock it and try again.";
// Reason used in a saved logs report when the outcome object carries no string "error" member.
constexpr const char* kCouldNotSend = "couldn't send them";

// Returns the string member `key`, or `fallback` when `object` is not an object, lacks the key, or
// holds a non-string there; {"code": 5} with fallback "" gives "".
std::string text_member(const pv::json::Value& object, std::string_view key, std::string fallback) {
    const pv::json::Value* v = object.is_object() ? object.find(key) : nullptr;
    return v && v->is_string() ? v->as_string() : fallback;
}

}  // namespace

// Each kind gets one branch. The desktop's own small kinds set model fields here or call the App's
// on_* handlers, Ask pictures go to the assistant flow, and the other results go to app::results.
// The chain has no final else, so a kind added to WorkerMessage::Variant without a branch here
// still compiles and is dropped without a trace.
void App::handle_worker_message(WorkerMessage message) {
    std::visit(
        [this](auto& m) {
            using T = std::decay_t<decltype(m)>;
            using W = WorkerMessage;
            if constexpr (std::is_same_v<T, W::Notice>) {
                set_toast(std::move(m.text));
            } else if constexpr (std::is_same_v<T, W::Activate>) {
                handle_activation(m.word);
            } else if constexpr (std::is_same_v<T, W::Quit>) {
                // Only raises the quit flag; nothing is torn down in this branch.
                quit_ = true;
            } else if constexpr (std::is_same_v<T, W::TrayIcon>) {
                model.caps.tray = m.shown;
            } else if constexpr (std::is_same_v<T, W::Hotkeys>) {
                model.caps.global_hotkeys = m.registered;
            } else if constexpr (std::is_same_v<T, W::NotificationsAllowed>) {
                model.system.notifications_allowed = m.allowed;
            } else if constexpr (std::is_same_v<T, W::AccountResult>) {
                on_account_result(m);
            } else if constexpr (std::is_same_v<T, W::OwnKeyResult>) {
                on_own_key_result(m);
            } else if constexpr (std::is_same_v<T, W::UpdateChecked>) {
                on_update_checked(m);
            } else if constexpr (std::is_same_v<T, W::UpdateInstalled>) {
                on_update_installed(m);
            } else if constexpr (std::is_same_v<T, W::HooksStatus>) {
                // Busy ends whether the status could be read or not; a failure keeps the last
                // known hooks state and only sets the error text.
                model.system.hooks_busy = false;
                if (m.result.ok()) {
                    model.system.hooks = hooks_state_from_status(*m.result);
                    model.system.hooks_error.reset();
                } else {
                    model.system.hooks_error = m.result.error().message;
                }
            } else if constexpr (std::is_same_v<T, W::Uninstalled>) {
                model::debug_line("uninstall: " + std::to_string(m.problems.size()) + " problem(s)");
                // Any reported problem stops the removal at Partial with the list; with none, the
                // installer's uninstaller runs, and if that fails the state becomes AppFailed.
                if (!m.problems.empty()) {
                    model.system.uninstall =
                        model::Uninstall{model::Uninstall::State::Partial, std::move(m.problems), {}};
                } else {
                    run_uninstaller();
                }
            } else if constexpr (std::is_same_v<T, W::LogsOutcome>) {
                on_logs_outcome(m);
            } else if constexpr (std::is_same_v<T, W::AskEvent>) {
                results::ask_event(*this, m);
            } else if constexpr (std::is_same_v<T, W::AskDone>) {
                results::ask_done(*this, m);
            } else if constexpr (std::is_same_v<T, W::AskPrepared>) {
                // Prepared pictures go to the assistant flow, which holds the Ask question waiting
                // for them.
                assistant::on_pictures_prepared(*this, m);
            } else if constexpr (std::is_same_v<T, W::PointAskEvent>) {
                results::point_ask_event(*this, m);
            } else if constexpr (std::is_same_v<T, W::PointAskDone>) {
                results::point_ask_done(*this, m);
            } else if constexpr (std::is_same_v<T, W::PointAskToAgent>) {
                results::point_ask_to_agent(*this, m);
            } else if constexpr (std::is_same_v<T, W::ScreenshotSaved>) {
                results::screenshot_saved(*this, m);
            } else if constexpr (std::is_same_v<T, W::ScreenCaptured>) {
                results::screen_captured(*this, m);
            } else if constexpr (std::is_same_v<T, W::RegionCropped>) {
                results::region_cropped(*this, m);
            } else if constexpr (std::is_same_v<T, W::FolderPicked>) {
                results::folder_picked(*this, m);
            } else if constexpr (std::is_same_v<T, W::ImagesLoaded>) {
                results::images_loaded(*this, m);
            } else if constexpr (std::is_same_v<T, W::Transcribed>) {
                results::transcribed(*this, m);
            } else if constexpr (std::is_same_v<T, W::SpeechSetup>) {
                results::speech_setup(*this, m);
            } else if constexpr (std::is_same_v<T, W::ShowCaptured>) {
                results::show_captured(*this, m);
            } else if constexpr (std::is_same_v<T, W::OverlayEvent>) {
                results::overlay_event(*this, m);
            } else if constexpr (std::is_same_v<T, W::ShowAnswer>) {
                results::show_answer(*this, m);
            }
        },
        message.v);
}

void App::on_account_result(WorkerMessage::AccountResult& m) {
    // A result from an older account job is dropped whole, pending flag included, so a job started
    // later keeps the UI pending until its own answer comes; job 3 answering after the counter
    // moved to 4 changes nothing.
    if (m.generation != account_generation->load()) return;
    model.account.pending = false;
    if (!m.result.ok()) model::debug_line("account: not signed in (" + m.result.error().message + ")");
    // Only the job recorded in account_job gets the sign-in event and toast; any other
    // current-generation result updates the state quietly.
    bool announce = account_job == m.generation;
    if (announce) account_job.reset();
    if (m.result.ok()) {
        model::debug_line("account: signed in");
        model.account.signed_in = model::Account{m.result->email};
        model.account.error.reset();
        // Reads the token and email before the session is moved out of the result on the next
        // line.
        backends->identify_user(m.result->access_token, m.result->email);
        account_session = std::move(*m.result);
        if (announce) {
            backends->capture_event("vesmark_signed_in", pv::json::Value::object());
            on_signed_in();
        }
    } else {
        // Any failure, the normal "no saved sign-in" included, clears both the session and the
        // signed-in account.
        account_session.reset();
        model.account.signed_in.reset();
        // Never having signed in is the normal state, not an error to show.
        if (m.result.error().message == account::kNoSavedSignIn) {
            model.account.error.reset();
        } else {
            model.account.error = m.result.error().message;
        }
    }
    // Runs for both success and failure, but never for a dropped stale result.
    refresh_vesmark_models();
}

void App::on_own_key_result(WorkerMessage::OwnKeyResult& m) {
    model::OwnKeyState& state = model.own_key;
    // Reads and clears busy in one step. busy is set only for save and remove commands, so a true
    // value means this answers one of them; false means a load.
    bool was_busy = std::exchange(state.busy, false);
    if (was_busy) {
        if (!m.result.ok()) {
            // A failed save or remove keeps the editor open with the typed key and leaves the
            // status as it was.
            state.error = std::string(kKeyring) + " (" + m.result.error().message + ")";
            return;
        }
        // Saved or removed: the editor closes and the typed key goes.
        ui.own_key_editing = false;
        // Only after a successful save or remove is the typed key wiped.
        pv::wipe(ui.own_key_text);
    } else if (!m.result.ok()) {
        // A failed load shows the key as unavailable, without an error text.
        state.status = model::KeyStatus{model::KeyStatus::State::Unavailable, {}, {}, {}};
        return;
    }
    // An empty optional means the store holds no key.
    if (!*m.result) {
        state.status = model::KeyStatus{model::KeyStatus::State::Missing, {}, {}, {}};
        return;
    }
    const model::OwnKey& key = **m.result;
    // The status shows only the provider, the "…" ending label and the model, never the full key.
    state.status = model::KeyStatus{model::KeyStatus::State::Saved, key.provider,
                                    worker::own_key_ending_label(key), key.model};
}

void App::on_update_checked(WorkerMessage::UpdateChecked& m) {
    model.system.checking_updates = false;
    updates.check_running = false;
    if (!m.result.ok()) {
        // A failed check also clears install_running.
        updates.install_running = false;
        // Settings shows the failure in its updates group; the panel's toast
        // is for the tray's check.
        model.system.update_error = m.result.error().message;
        set_toast(m.result.error().message);
        return;
    }
    model.system.update_error.reset();
    const std::string version = updater::release_version(*m.result);
    // For example, "1.4.0" against a running "1.3.2" counts as newer.
    bool newer = updater::version_is_newer(version, kVersion);
    model.system.update = model::UpdateInfo{version, newer};
    // Kept even when the release is not newer.
    latest_release = *m.result;
    if (newer) {
        // The automatic flag is used up by its first newer release: the install starts at once as
        // automatic, and the tray menu is refreshed before returning.
        if (updates.automatic) {
            updates.automatic = false;
            start_update_install(std::move(*m.result), true);
            update_tray_menu();
            return;
        }
        // A manual check only announces the release; installing needs a second check.
        set_toast("Pyrvane " + version + " is available. Choose Check for Updates again to install it.");
    }
    update_tray_menu();
}

void App::on_update_installed(WorkerMessage::UpdateInstalled& m) {
    updates.install_running = false;
    if (!m.result.ok()) {
        model.system.update_error = m.result.error().message;
        set_toast(m.result.error().message);
        return;
    }
    // An automatic install stores the new program's path and keeps running; a manual one restarts
    // into it immediately.
    if (m.automatic) {
        updates.installed = std::move(*m.result);
        return;
    }
    restart_into_new_version(*m.result);
}

void App::on_logs_outcome(WorkerMessage::LogsOutcome& m) {
    model::LogsReport report;
    if (!m.result.ok()) {
        report = model::LogsFailed{m.result.error().message};
    } else {
        const pv::json::Value& outcome = *m.result;
        const pv::json::Value* sent = outcome.is_object() ? outcome.find("sent") : nullptr;
        // Only a JSON true counts as sent; a missing, string or false "sent" takes the saved
        // branch.
        if (sent && sent->is_bool() && sent->as_bool()) {
            std::string code = text_member(outcome, "code", "");
            // The code is put on the clipboard as well as shown in the report.
            clipboard_text = code;
            report = model::LogsSent{std::move(code)};
        } else {
            report = model::LogsSaved{text_member(outcome, "saved", ""),
                                      text_member(outcome, "error", kCouldNotSend)};
        }
    }
    set_toast(model::logs_report_text(report));
    // For a saved report, the folder holding the file is opened; an empty or bare-name path gives
    // an empty parent, so nothing is opened. The open's result is ignored.
    if (const auto* saved = std::get_if<model::LogsSaved>(&report)) {
        std::filesystem::path parent = std::filesystem::path(saved->path).parent_path();
        if (!parent.empty()) (void)services().shell_open(parent.string());
    }
    // Moved last because the toast and the saved-path lookup above both read `report`.
    model.system.logs = std::move(report);
}

}  // namespace app
