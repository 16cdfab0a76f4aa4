/*
 * Binds the Backends interface to the desktop's real services. Screen capture, recording, speech
 * set-up and the browser are Backends' own out-of-class defaults and forward to os or speech.
 * DesktopBackends overrides the pure calls: it maps credential entries to keyring slots, forwards
 * analytics to one Analytics object and wraps the update install with post-install steps.
 * desktop_backends chooses which Analytics object to use from the local data folder.
 */
#include "app/workers/backends.h"

#include "analytics/analytics.h"
#include "app/shots/project_copy.h"
#include "os/autostart.h"
#include "os/folders.h"
#include "os/installer.h"
#include "os/pickers.h"
#include "os/problem_report.h"
#include "os/screen_capture.h"
#include "os/shell.h"
#include "os/uninstall.h"
#include "platform/desktop/credential_store.h"
#include "updater/install.h"
#include "updater/install_launcher.h"
#include "vesmark_ai/client.h"

namespace worker {

// These are base-class definitions, so a fake that does not override them still reaches the real
// capture, recorder and speech calls.
pv::Result<std::filesystem::path> Backends::save_screenshot() { return os::save_screenshot(); }
pv::Result<os::SharedCapture> Backends::capture_screen_shared() { return os::capture_screen_shared(); }

pv::Result<dictation::Recorder> Backends::start_recorder() { return dictation::start_recorder(); }
speech::Places Backends::speech_places() { return speech::current_places(); }
pv::Status Backends::install_speech(const std::optional<std::filesystem::path>& found_program,
                                    const speech::PostProgress& progress) {
    return speech::install_runtime_and_model(found_program, progress);
}
pv::Status Backends::open_in_browser(const std::string& address) { return os::shell_open(address); }

namespace {

// Only the two named entries map to slots. Any other text gives this error, so read, write and
// delete all fail the same way before touching the keyring.
constexpr const char* kUnknownEntry = "the keyring has no such entry";

// The keyring slot of a credential store entry.
pv::Result<platform::CredentialSlot> slot_of(std::string_view entry) {
    if (entry == kOwnKeyEntry) return platform::CredentialSlot::OwnKey;
    if (entry == kRefreshTokenEntry) return platform::CredentialSlot::RefreshToken;
    return pv::Error(kUnknownEntry);
}

// The credential store is the keyring (platform/desktop/credential_store.h);
// the update install, the problem report and usage analytics run for real;
// the uninstaller, the pickers and the notification check are the shell
// services'; the ask goes to the maker's AI service; a screenshot for an
// agent goes into its project (app/shots); the engine's hooks and the
// uninstall clean-up run through os/uninstall.h.
class DesktopBackends final : public Backends {
public:
    explicit DesktopBackends(std::shared_ptr<analytics::Analytics> counts) : analytics_(std::move(counts)) {}

    pv::Result<std::optional<std::string>> credential_read(std::string_view entry) override {
        // PV_TRY ends the call with slot_of's error, so an unknown entry never reaches the
        // platform credential code.
        auto slot = PV_TRY(slot_of(entry));
        return platform::credential_read(slot);
    }
    pv::Status credential_write(std::string_view entry, std::string_view secret) override {
        auto slot = PV_TRY(slot_of(entry));
        return platform::credential_write(slot, secret);
    }
    pv::Status credential_delete(std::string_view entry) override {
        auto slot = PV_TRY(slot_of(entry));
        return platform::credential_delete(slot);
    }
    pv::Result<std::string> run_engine_hooks(std::string_view command) override {
        return os::run_engine_hooks(command);
    }
    pv::Result<std::vector<std::string>> uninstall() override { return os::uninstall(); }
    pv::Status run_uninstaller() override { return os::run_uninstaller(); }
    pv::Result<std::filesystem::path> save_into_project(const std::vector<std::uint8_t>& png,
                                                        const std::optional<std::string>& project,
                                                        const std::filesystem::path& screenshots) override {
        // The project text becomes a path only when present; without it the folder stays empty and
        // the save goes into the screenshots folder.
        std::optional<std::filesystem::path> folder;
        if (project) folder = std::filesystem::path(*project);
        return shots::save_into_project(png, folder, screenshots);
    }
    std::optional<model::AskError> ask(const AskCall& call, const AskReceiver& receiver) override {
        // Without an account token the service is given an empty string.
        return vesmark_ai::ask(call.request, call.access_token.value_or(""), call.own_key, receiver);
    }
    pv::Result<std::filesystem::path> install_update(const updater::Release& release) override {
        // AfterInstall carries two hooks handed to install_release: one installs the launcher for
        // the new folder, the other refreshes the login-start entry.
        updater::AfterInstall after;
        after.install_launcher = [](const std::filesystem::path& folder) {
            return updater::install_launcher(folder);
        };
        // Start at sign-in, when it is on, now starts the new program.
        after.refresh_autostart = [](const std::filesystem::path& program) -> pv::Status {
            // When start-at-login is off, nothing is changed and success is returned, so an update
            // never turns it on.
            if (!os::open_at_login_enabled()) return {};
            return os::set_open_at_login(true, program);
        };
        return updater::install_release(updater::configured_sources(), release, updater::releases_folder(),
                                        after);
    }
    pv::Result<pv::json::Value> send_problem_report(const std::string& diagnostics,
                                                    const std::optional<std::string>& token) override {
        return os::send_problem_report(diagnostics, token);
    }
    void capture_event(std::string_view event, pv::json::Value properties) override {
        analytics_->capture(event, std::move(properties));
    }
    void identify_user(const std::string& access_token, const std::string& email) override {
        analytics_->identify(access_token, email);
    }
    void forget_analytics_user() override { analytics_->forget_user(); }
    void set_usage_counts(bool on) override { analytics_->set_enabled(on); }
    bool usage_counts() override { return analytics_->is_enabled(); }
    void analytics_frame(bool engine_connected,
                         const std::vector<std::pair<std::string, std::uint64_t>>& kinds) override {
        // The daily-active count is recorded only while the engine is connected, but the sender
        // gets its turn every frame either way.
        if (engine_connected) analytics_->daily_active(kinds);
        analytics_->start_sender();
    }

    pv::Result<std::filesystem::path> pick_folder() override {
        // The picked folder is converted into a filesystem::path; a failed or cancelled pick
        // passes the picker's error on unchanged.
        return std::filesystem::path(PV_TRY(os::pick_folder()));
    }
    pv::Result<std::vector<std::filesystem::path>> pick_images() override {
        // The chosen items are copied into a vector of paths, whatever range type the picker
        // returns.
        auto chosen = PV_TRY(os::pick_images());
        return std::vector<std::filesystem::path>(chosen.begin(), chosen.end());
    }
    os::ClipboardOffer clipboard_offer() override { return os::read_clipboard_for_paste(); }
    bool notifications_allowed() override { return os::notifications_allowed(); }

private:
    std::shared_ptr<analytics::Analytics> analytics_;
};

}  // namespace

// For the process's own data folder, the process-wide Analytics is shared, so every Backends made
// for it counts into one store. Any other folder gets a separate Analytics whose file lives there
// and whose batch address is cleared. For example, a test folder gets its own analytics.json that
// is never sent.
std::shared_ptr<Backends> desktop_backends(const std::filesystem::path& local) {
    if (local == os::local_data_dir())
        return std::make_shared<DesktopBackends>(analytics::process_analytics_shared());
    analytics::Config config = analytics::config_from_environment();
    config.file = local / "analytics.json";
    config.batch_url.clear();
    return std::make_shared<DesktopBackends>(std::make_shared<analytics::Analytics>(std::move(config)));
}

// The no-argument form is the product-folder case, so it always shares the process analytics.
std::shared_ptr<Backends> desktop_backends() { return desktop_backends(os::local_data_dir()); }

}  // namespace worker
