#include "app/workers/backends.h"

#include "os/problem_report.h"
#include "vesmark_ai/client.h"

namespace worker {
namespace {

constexpr const char* kNoKeyring =
    "the system keyring (Secret Service) isn't available in this copy of Pyrvane yet";
constexpr const char* kNoHooks = "this copy of Pyrvane can't run the engine's hooks command yet";
constexpr const char* kNoCleanUp = "this copy of Pyrvane can't remove its traces yet";
constexpr const char* kNoUninstaller = "this copy of Pyrvane can't start its uninstaller yet";
constexpr const char* kNoSave = "this copy of Pyrvane can't save screenshots for agents yet";
constexpr const char* kNoInstall = "this copy of Pyrvane can't install updates yet";

// The credential store, the hooks runner, the uninstall clean-up, the
// screenshot hand-off and the update install have not landed: each fails
// with its sentence. The ask goes to the maker's AI service and the problem
// report runs the engine's `report` for real. Nothing is
// recorded for analytics.
class DesktopBackends final : public Backends {
public:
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
    std::optional<model::AskError> ask(const AskCall& call, const AskReceiver& receiver) override {
        return vesmark_ai::ask(call.request, call.access_token.value_or(""), call.own_key, receiver);
    }
    pv::Result<std::filesystem::path> install_update(const updater::Release&) override {
        return pv::Error(kNoInstall);
    }
    pv::Result<pv::json::Value> send_problem_report(const std::string& diagnostics,
                                                    const std::optional<std::string>& token) override {
        return os::send_problem_report(diagnostics, token);
    }
    void capture_event(std::string_view, pv::json::Value) override {}
};

}  // namespace

std::shared_ptr<Backends> desktop_backends() { return std::make_shared<DesktopBackends>(); }

}  // namespace worker
