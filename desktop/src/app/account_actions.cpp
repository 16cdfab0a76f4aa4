// The account card's and the Settings window's small actions: sign-out,
// "Install Update…" / "Check for Updates…", the toolkit list, the
// notification settings and "Send Logs…". Each changes a few fields and
// hands slow work to a worker whose result comes back as a worker message.
#include "app/app.h"
#include "app/diagnostics.h"
#include "app/workers/account_workers.h"
#include "app/workers/spawn.h"
#include "os/installer.h"
#include "updater/version.h"

namespace app {

using pv::json::Value;

namespace {

constexpr const char* kToolkitRefreshed = "Toolkit list refreshed";
constexpr const char* kNoToolkitRefresh = "Couldn't refresh the toolkit list";
constexpr const char* kNotificationHint =
    "Open your desktop's notification settings to allow Pyrvane's notifications.";

}  // namespace

void App::sign_out() {
    stop_show_me();
    // fetch_add returns the old value, so generation is the new one (4 becomes 5). The job and the
    // engine line below are tagged with it; a cancelled sign-in moves the same counter on.
    const std::uint64_t generation = account_generation->fetch_add(1) + 1;
    backends->capture_event("vesmark_signed_out", Value::object());
    backends->forget_analytics_user();
    // The session is taken out before the worker starts, so the app counts as signed out at once;
    // only the access token travels to the background sign-out request.
    if (auto session = std::exchange(account_session, std::nullopt)) {
        worker::spawn([token = std::move(session->access_token)] { worker::sign_out_request(token); });
    }
    // The engine hears that no one is signed in ("phone.stop", then a
    // session line without keys); the stored refresh token is deleted under
    // the same lock. Before the engine's hello the lines are skipped.
    AccountJob job = account_worker(generation);
    // A KeyStoreCommand with no token deletes the stored refresh token; it runs either inside the
    // engine send or directly.
    auto forget_token = [&job] { (void)job.key_store.send(worker::KeyStoreCommand{std::nullopt}); };
    if (job.engine_input.input && job.engine_input.handshake) {
        (void)os::send_account_session(job.engine_input, generation, *account_generation, std::nullopt,
                                       forget_token);
    } else {
        forget_token();
    }
    model.account.signed_in.reset();
    model.account.error.reset();
    model.account.pending = false;
    account_job.reset();
    refresh_vesmark_models();
    ask.generation->fetch_add(1);
    ask.pending_asks.clear();
    if (archive_conversation) archive_conversation(*this);
    hand_offs.reset_conversation(*this);
}

void App::update_now() {
    // Order of precedence: an update already installed restarts into it, then a known newer
    // release is installed, and otherwise a check starts that is marked not automatic.
    if (updates.installed) {
        auto program = std::move(*updates.installed);
        updates.installed.reset();
        restart_into_new_version(program);
        return;
    }
    if (latest_release && updater::is_newer_than_current(*latest_release)) {
        start_update_install(*latest_release, false);
        return;
    }
    updates.automatic = false;
    updates.check_running = true;
    model.system.checking_updates = true;
    model.system.update_error.reset();
    services_->start_update_check(worker_sender());
}

void App::start_update_install(updater::Release release, bool automatic) {
    // Only one install runs at a time; a request made while one runs is ignored. Automatic
    // installs show no toast.
    if (updates.install_running) return;
    updates.install_running = true;
    model.system.update_error.reset();
    if (!automatic) set_toast("Installing Pyrvane " + updater::release_version(release) + "\u2026");
    worker::spawn([out = worker_sender(), backends = backends, release = std::move(release), automatic] {
        worker::install_update(out, *backends, release, automatic);
    });
}

void App::refresh_toolkit(bool open_after) {
    if (open_after) toolkit_open_after = true;
    (void)send_request(Value::object({{"type", Value::string("toolkit.refresh"), {}}}));
}

void App::on_toolkit_result(const Value& event) {
    const Value* ok = event.find("ok");
    const Value* path = event.find("path");
    if (ok && ok->is_bool() && ok->as_bool()) {
        if (!path || !path->is_string()) {
            set_toast(kToolkitRefreshed);
            return;
        }
        // The open-after request is consumed here, so a successful plain refresh only shows the
        // toast and the flag never carries over to a later refresh.
        if (!std::exchange(toolkit_open_after, false)) {
            set_toast(kToolkitRefreshed);
            return;
        }
        auto opened = services_->shell_open_path(path->as_string());
        if (!opened.ok()) set_toast("Couldn't open the toolkit list: " + opened.error().full_text());
        return;
    }
    // On failure the flag is cleared too; the engine's message is shown when it is a string, and a
    // fixed text otherwise.
    toolkit_open_after = false;
    const Value* message = event.find("message");
    set_toast(message && message->is_string() ? message->as_string() : std::string(kNoToolkitRefresh));
}

void App::open_notification_settings() {
    if (!services_->open_notification_settings().ok()) set_toast(kNotificationHint);
}

void App::send_logs_report() {
    // Ignored while a report is already being sent. The diagnostics text and a copy of the token
    // are taken now in the UI thread, and the worker gets them by move.
    if (model.system.logs && std::holds_alternative<model::LogsSending>(*model.system.logs)) return;
    DiagnosticsFacts facts;
    facts.recent_restarts = restarts_in_last_five_minutes(restart_log, clock_->now());
    facts.signed_in = account_session.has_value();
    facts.installed_at = os::program_folder();
    std::string diagnostics = diagnostics_text(model, facts);
    std::optional<std::string> token;
    if (account_session) token = account_session->access_token;
    model.system.logs = model::LogsSending{};
    set_toast("Sending logs\u2026");
    worker::spawn([out = worker_sender(), backends = backends, diagnostics = std::move(diagnostics),
                   token = std::move(token)]() mutable {
        worker::logs_report(out, *backends, std::move(diagnostics), std::move(token));
    });
}

}  // namespace app
