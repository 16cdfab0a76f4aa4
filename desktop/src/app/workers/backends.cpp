#include "app/workers/backends.h"

#include "analytics/analytics.h"
#include "os/folders.h"
#include "os/problem_report.h"
#include "updater/install.h"
#include "updater/install_launcher.h"

namespace worker {
namespace {

constexpr const char* kNoKeyring =
    "the system keyring (Secret Service) isn't available in this copy of Pyrvane yet";
constexpr const char* kNoHooks = "this copy of Pyrvane can't run the engine's hooks command yet";
constexpr const char* kNoCleanUp = "this copy of Pyrvane can't remove its traces yet";
constexpr const char* kNoUninstaller = "this copy of Pyrvane can't start its uninstaller yet";
constexpr const char* kNoSave = "this copy of Pyrvane can't save screenshots for agents yet";

// The credential store, the hooks runner, the uninstall clean-up, the
// screenshot hand-off and the AI service have not landed: each fails with
// its sentence (the AI service as unavailable). The update install, the
// problem report and usage analytics run for real.
class DesktopBackends final : public Backends {
public:
    explicit DesktopBackends(std::shared_ptr<analytics::Analytics> counts) : analytics_(std::move(counts)) {}

    pv::Result<std::optional<std::string>> credential_read(std::string_view) override {
        return pv::Error(kNoKeyring);
    }
    pv::Status credential_write(std::string_view, std::string_view) override { return pv::Error(kNoKeyring); }
    pv::Status credential_delete(std::string_view) override { return pv::Error(kNoKeyring); }
    pv::Result<std::string> run_engine_hooks(std::string_view) override { return pv::Error(kNoHooks); }
    pv::Result<std::vector<std::string>> uninstall() override { return pv::Error(kNoCleanUp); }
    pv::Status run_uninstaller() override { return pv::Error(kNoUninstaller); }
    pv::Result<std::filesystem::path> save_into_project(const std::vector<std::uint8_t>&,
                                                        const std::optional<std::string>&,
                                                        const std::filesystem::path&) override {
        return pv::Error(kNoSave);
    }
    std::optional<model::AskError> ask(const AskCall&, const AskReceiver&) override {
        return model::AskError{model::AskError::Kind::Unavailable, {}};
    }
    pv::Result<std::filesystem::path> install_update(const updater::Release& release) override {
        updater::AfterInstall after;
        after.install_launcher = [](const std::filesystem::path& folder) {
            return updater::install_launcher(folder);
        };
        // The start-at-sign-in entry is rewritten for the new program here
        // (when it exists) once the shell services land: after.refresh_autostart.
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
    void analytics_frame(bool engine_connected,
                         const std::vector<std::pair<std::string, std::uint64_t>>& kinds) override {
        if (engine_connected) analytics_->daily_active(kinds);
        analytics_->start_sender();
    }

private:
    std::shared_ptr<analytics::Analytics> analytics_;
};

}  // namespace

std::shared_ptr<Backends> desktop_backends(const std::filesystem::path& local) {
    if (local == os::local_data_dir())
        return std::make_shared<DesktopBackends>(analytics::process_analytics_shared());
    analytics::Config config = analytics::config_from_environment();
    config.file = local / "analytics.json";
    config.batch_url.clear();
    return std::make_shared<DesktopBackends>(std::make_shared<analytics::Analytics>(std::move(config)));
}

std::shared_ptr<Backends> desktop_backends() { return desktop_backends(os::local_data_dir()); }

}  // namespace worker
