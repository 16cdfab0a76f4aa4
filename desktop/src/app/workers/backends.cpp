#include "app/workers/backends.h"

#include "os/installer.h"
#include "os/pickers.h"
#include "os/problem_report.h"
#include "os/shell.h"
#include "platform/desktop/credential_store.h"

namespace worker {
namespace {

constexpr const char* kUnknownEntry = "the keyring has no such entry";
constexpr const char* kNoHooks = "this copy of Pyrvane can't run the engine's hooks command yet";
constexpr const char* kNoCleanUp = "this copy of Pyrvane can't remove its traces yet";
constexpr const char* kNoSave = "this copy of Pyrvane can't save screenshots for agents yet";
constexpr const char* kNoInstall = "this copy of Pyrvane can't install updates yet";

// The keyring slot of a credential store entry.
pv::Result<platform::CredentialSlot> slot_of(std::string_view entry) {
    if (entry == kOwnKeyEntry) return platform::CredentialSlot::OwnKey;
    if (entry == kRefreshTokenEntry) return platform::CredentialSlot::RefreshToken;
    return pv::Error(kUnknownEntry);
}

// The credential store is the keyring (platform/desktop/credential_store.h)
// and the problem report runs the engine's `report`, both for real; the
// uninstaller is os::run_uninstaller's. The hooks runner, the uninstall
// clean-up, the screenshot hand-off, the AI service and the update install
// have not landed: each fails with its sentence (the AI service as
// unavailable). Nothing is recorded for analytics. The pickers and the
// notification check are the shell services'.
class DesktopBackends final : public Backends {
public:
    pv::Result<std::optional<std::string>> credential_read(std::string_view entry) override {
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
    pv::Result<std::string> run_engine_hooks(std::string_view) override { return pv::Error(kNoHooks); }
    pv::Result<std::vector<std::string>> uninstall() override { return pv::Error(kNoCleanUp); }
    pv::Status run_uninstaller() override { return os::run_uninstaller(); }
    pv::Result<std::filesystem::path> save_into_project(const std::vector<std::uint8_t>&,
                                                        const std::optional<std::string>&,
                                                        const std::filesystem::path&) override {
        return pv::Error(kNoSave);
    }
    std::optional<model::AskError> ask(const AskCall&, const AskReceiver&) override {
        return model::AskError{model::AskError::Kind::Unavailable, {}};
    }
    pv::Result<std::filesystem::path> install_update(const updater::Release&) override {
        return pv::Error(kNoInstall);
    }
    pv::Result<pv::json::Value> send_problem_report(const std::string& diagnostics,
                                                    const std::optional<std::string>& token) override {
        return os::send_problem_report(diagnostics, token);
    }
    void capture_event(std::string_view, pv::json::Value) override {}
    pv::Result<std::filesystem::path> pick_folder() override {
        return std::filesystem::path(PV_TRY(os::pick_folder()));
    }
    pv::Result<std::vector<std::filesystem::path>> pick_images() override {
        auto chosen = PV_TRY(os::pick_images());
        return std::vector<std::filesystem::path>(chosen.begin(), chosen.end());
    }
    bool notifications_allowed() override { return os::notifications_allowed(); }
};

}  // namespace

std::shared_ptr<Backends> desktop_backends() { return std::make_shared<DesktopBackends>(); }

}  // namespace worker
