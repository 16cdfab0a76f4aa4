// The desktop's own worker results: the account and its generations, the
// own AI key, notices, updates, the hooks, uninstall and the logs report.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "fake_backends.h"
#include "ui/settings/groups.h"

namespace {

using app::WorkerMessage;
using app_test::Harness;
using pv::json::Value;

struct Fixture {
    Harness h;
    std::shared_ptr<app_test::FakeBackends> backends = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    Fixture() {
        h.backends = backends;
        a = h.make();
    }
    // The sign-in workers a test started end before the test does: none is
    // left running while the process ends.
    ~Fixture() {
        auto generation = a->account_generation;
        generation->fetch_add(1);  // a worker of an older generation stops at its next check
        a.reset();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (generation.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    os::AccountSession session(std::string email) {
        os::AccountSession s;
        s.access_token = "tok";
        s.email = std::move(email);
        return s;
    }
    // The start-up workers call the backends too; count only `call`.
    long count(const std::string& call) {
        std::lock_guard lock(backends->mu);
        return std::count(backends->calls.begin(), backends->calls.end(), call);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(backends->mu);
        return backends->events;
    }
};

TEST(WorkerAccount, ResultOfAnOlderGenerationChangesNothing) {
    Fixture f;
    f.a->start_password_sign_in("me@example.com", "pw");  // 2
    f.a->start_password_sign_in("me@example.com", "pw");  // 3
    f.a->start_password_sign_in("me@example.com", "pw");  // 4
    f.a->handle_worker_message(WorkerMessage::AccountResult{pv::Error("wrong password"), 3});
    EXPECT_TRUE(f.a->model.account.pending);
    EXPECT_FALSE(f.a->model.account.error);
    EXPECT_EQ(f.a->account_job, std::optional<std::uint64_t>(4));
}

TEST(WorkerAccount, RestoreIsSilentSignInAnnouncesOnceRefreshIsSilent) {
    Fixture f;
    // The restore of start-up: generation 1, no account job.
    f.a->handle_worker_message(WorkerMessage::AccountResult{f.session("ada@example.com"), 1});
    ASSERT_TRUE(f.a->model.account.signed_in);
    EXPECT_EQ(f.a->model.account.signed_in->email, "ada@example.com");
    EXPECT_EQ(f.toast(), "<none>");
    EXPECT_TRUE(f.events().empty());

    f.a->start_password_sign_in("bob@example.com", "pw");  // generation 2
    f.a->handle_worker_message(WorkerMessage::AccountResult{f.session(" bob@example.com "), 2});
    EXPECT_EQ(f.toast(), "Signed in as bob@example.com");
    EXPECT_EQ(f.events(), std::vector<std::string>{"vesmark_signed_in {}"});
    EXPECT_FALSE(f.a->model.account.pending);
    EXPECT_FALSE(f.a->account_job);

    f.a->model.toast.reset();
    f.a->handle_worker_message(WorkerMessage::AccountResult{f.session("bob@example.com"), 2});  // a refresh
    EXPECT_EQ(f.toast(), "<none>");
    EXPECT_EQ(f.events().size(), 1u);
    ASSERT_TRUE(f.a->account_session);

    f.a->handle_worker_message(
        WorkerMessage::AccountResult{pv::Error("Session expired; sign in again: 401"), 2});
    EXPECT_FALSE(f.a->account_session);
    EXPECT_FALSE(f.a->model.account.signed_in);
    EXPECT_EQ(f.a->model.account.error, std::optional<std::string>("Session expired; sign in again: 401"));
}

// A new user has no saved sign-in: that is the normal state, not an error
// to show in red; a restore that fails for another reason still says why.
TEST(WorkerAccount, NoSavedSignInIsNoError) {
    Fixture f;
    f.a->handle_worker_message(WorkerMessage::AccountResult{pv::Error("No saved Vesmark sign-in"), 1});
    EXPECT_FALSE(f.a->model.account.signed_in);
    EXPECT_FALSE(f.a->model.account.error);
    f.a->handle_worker_message(
        WorkerMessage::AccountResult{pv::Error("Pyrvane can't reach the system keyring"), 1});
    EXPECT_EQ(f.a->model.account.error, std::optional<std::string>("Pyrvane can't reach the system keyring"));
}

TEST(WorkerOwnKey, LoadSaveAndRemoveResults) {
    using State = model::KeyStatus::State;
    model::OwnKey key{model::Provider::Anthropic, "sk-ant-123456789", "claude-x"};
    struct Case {
        const char* name;
        bool busy;
        pv::Result<std::optional<model::OwnKey>> result;
        State want;
        std::optional<std::string> error;
    };
    const std::string keyring =
        "Pyrvane can't reach the system keyring (Secret Service), so it can't save or "
        "use "
        "your key. Unlock it and try again. (locked)";
    const Case cases[] = {
        {"load fails", false, pv::Error("locked"), State::Unavailable, std::nullopt},
        {"load finds none", false, std::optional<model::OwnKey>(), State::Missing, std::nullopt},
        {"load finds one", false, std::optional<model::OwnKey>(key), State::Saved, std::nullopt},
        {"save fails", true, pv::Error("locked"), State::Loading, keyring},
        {"save works", true, std::optional<model::OwnKey>(key), State::Saved, std::nullopt},
        {"remove works", true, std::optional<model::OwnKey>(), State::Missing, std::nullopt},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.a->model.own_key.busy = c.busy;
        f.a->ui.own_key_editing = true;
        f.a->ui.own_key_text = "typed";
        f.a->handle_worker_message(WorkerMessage::OwnKeyResult{c.result});
        const auto& state = f.a->model.own_key;
        EXPECT_EQ(state.status.state, c.want) << c.name;
        EXPECT_EQ(state.error, c.error) << c.name;
        EXPECT_FALSE(state.busy) << c.name;
        // The editor closes only after a save or removal that worked.
        EXPECT_EQ(f.a->ui.own_key_editing, !(c.busy && c.result.ok())) << c.name;
        // ... and with it the typed key goes; a failed save keeps it for another try.
        EXPECT_EQ(f.a->ui.own_key_text.empty(), c.busy && c.result.ok()) << c.name;
        if (c.want == State::Saved) {
            EXPECT_EQ(state.status.ending, "\u20266789") << c.name;
            EXPECT_EQ(state.status.model, "claude-x") << c.name;
            EXPECT_EQ(state.status.provider, model::Provider::Anthropic) << c.name;
        }
    }
}

TEST(WorkerNotices, TwoInOneFrameLeaveTheSecond) {
    Fixture f;
    f.a->set_toast("before");
    std::uint64_t before = f.a->model.toast->id;
    auto sender = f.a->worker_sender();
    sender.send(WorkerMessage::Notice{"first"});
    sender.send(WorkerMessage::Notice{"second"});
    f.a->update();
    EXPECT_EQ(f.toast(), "second");
    EXPECT_EQ(f.a->model.toast->id, before + 2);
}

TEST(WorkerUpdates, CheckResults) {
    struct Case {
        const char* name;
        std::string version;
        bool automatic;
        bool newer;
        std::string toast;
        bool installing;
    };
    const Case cases[] = {
        {"same version", "0.6.16", false, false, "<none>", false},
        {"older", "0.6.9", false, false, "<none>", false},
        {"newer", "0.6.17", false, true,
         "Pyrvane 0.6.17 is available. Choose Check for Updates again to install it.", false},
        {"newer, automatic", "0.7.0", true, true, "<none>", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.a->updates.automatic = c.automatic;
        f.a->model.system.checking_updates = true;
        f.a->handle_worker_message(WorkerMessage::UpdateChecked{
            updater::Release(updater::SiteRelease{"abc", c.version, "https://x"})});
        EXPECT_FALSE(f.a->model.system.checking_updates) << c.name;
        EXPECT_EQ(f.a->model.system.update, (model::UpdateInfo{c.version, c.newer})) << c.name;
        EXPECT_EQ(f.toast(), c.toast) << c.name;
        EXPECT_EQ(f.a->updates.install_running, c.installing) << c.name;
        EXPECT_FALSE(f.a->updates.automatic) << c.name;
        EXPECT_TRUE(f.a->latest_release) << c.name;
    }
}

// Settings' "Check for Updates…" is pressed while the panel (where toasts
// show) is closed: the failure stays in the updates group's note until the
// next check or install starts.
TEST(WorkerUpdates, CheckFailureShowsTheErrorWhereItWasAsked) {
    Fixture f;
    f.a->apply_action(app::Action::UpdateNow{});
    ASSERT_TRUE(f.a->model.system.checking_updates);
    f.a->updates.install_running = true;
    f.a->handle_worker_message(WorkerMessage::UpdateChecked{pv::Error("Couldn't reach the update site")});
    EXPECT_EQ(f.toast(), "Couldn't reach the update site");
    EXPECT_FALSE(f.a->updates.install_running);
    EXPECT_EQ(settings::update_note(f.a->model.system), "Couldn't reach the update site");

    f.a->apply_action(app::Action::UpdateNow{});
    EXPECT_EQ(settings::update_note(f.a->model.system), std::nullopt);
    f.a->handle_worker_message(
        WorkerMessage::UpdateChecked{updater::Release(updater::SiteRelease{"abc", "0.6.16", "https://x"})});
    EXPECT_EQ(settings::update_note(f.a->model.system), "You're up to date.");

    f.a->handle_worker_message(
        WorkerMessage::UpdateInstalled{pv::Error("Update failed: checksum differs"), false});
    EXPECT_EQ(settings::update_note(f.a->model.system), "Update failed: checksum differs");
}

TEST(WorkerUpdates, InstalledAutomaticKeepsThePathManualRestarts) {
    Fixture f;
    f.a->updates.install_running = true;
    f.a->handle_worker_message(
        WorkerMessage::UpdateInstalled{std::filesystem::path("/opt/new/vesmark"), true});
    EXPECT_EQ(f.a->updates.installed, std::optional<std::filesystem::path>("/opt/new/vesmark"));
    EXPECT_FALSE(f.a->updates.install_running);
    EXPECT_TRUE(f.h.services->restarts_into.empty());
    EXPECT_FALSE(f.a->quit_requested());

    f.a->handle_worker_message(
        WorkerMessage::UpdateInstalled{std::filesystem::path("/opt/b/vesmark"), false});
    EXPECT_EQ(f.h.services->restarts_into, std::vector<std::string>{"/opt/b/vesmark"});
    EXPECT_TRUE(f.a->quit_requested());

    Fixture g;
    g.a->handle_worker_message(
        WorkerMessage::UpdateInstalled{pv::Error("Update failed: checksum differs"), false});
    EXPECT_EQ(g.toast(), "Update failed: checksum differs");
}

TEST(WorkerHooks, StatusReplacesTheStateOrKeepsTheError) {
    Fixture f;
    f.a->model.system.hooks_busy = true;
    f.a->handle_worker_message(WorkerMessage::HooksStatus{pv::Error("engine missing")});
    EXPECT_FALSE(f.a->model.system.hooks_busy);
    EXPECT_EQ(f.a->model.system.hooks_error, std::optional<std::string>("engine missing"));

    f.a->handle_worker_message(WorkerMessage::HooksStatus{std::string(R"({"claude":true,"codex":false})")});
    EXPECT_FALSE(f.a->model.system.hooks_error);
    EXPECT_EQ(f.a->model.system.hooks.at("claude"), model::HookState::On);
    EXPECT_EQ(f.a->model.system.hooks.at("codex"), model::HookState::Off);
}

TEST(WorkerUninstall, EmptyListRunsTheUninstallerOneProblemIsPartial) {
    Fixture f;
    f.a->handle_worker_message(WorkerMessage::Uninstalled{{}});
    EXPECT_EQ(f.count("uninstaller"), 1);
    EXPECT_TRUE(f.a->quit_requested());

    Fixture g;
    g.a->handle_worker_message(WorkerMessage::Uninstalled{{"Removing the hooks: denied"}});
    EXPECT_EQ(g.count("uninstaller"), 0);
    EXPECT_EQ(g.a->model.system.uninstall.state, model::Uninstall::State::Partial);
    EXPECT_EQ(g.a->model.system.uninstall.failures, std::vector<std::string>{"Removing the hooks: denied"});
    EXPECT_FALSE(g.a->quit_requested());

    Fixture k;
    k.backends->uninstaller_result = pv::Error("no uninstaller");
    k.a->handle_worker_message(WorkerMessage::Uninstalled{{}});
    EXPECT_EQ(k.a->model.system.uninstall.state, model::Uninstall::State::AppFailed);
    EXPECT_EQ(k.a->model.system.uninstall.message, "no uninstaller");
}

TEST(WorkerLogs, TheThreeOutcomes) {
    struct Case {
        const char* name;
        pv::Result<Value> outcome;
        std::optional<std::string> clipboard;
        std::vector<std::string> opened;
        model::LogsReport want;
    };
    auto parse = [](std::string_view text) { return *pv::json::parse(text); };
    const Case cases[] = {
        {"sent without code", parse(R"({"sent":true})"), std::string(), {}, model::LogsSent{""}},
        {"sent", parse(R"({"sent":true,"code":"K7"})"), std::string("K7"), {}, model::LogsSent{"K7"}},
        {"saved only",
         parse(R"({"saved":"/tmp/logs/report.txt"})"),
         std::nullopt,
         {"/tmp/logs"},
         model::LogsSaved{"/tmp/logs/report.txt", "couldn't send them"}},
        {"saved with error",
         parse(R"({"sent":"yes","saved":"/r/x.txt","error":"offline"})"),
         std::nullopt,
         {"/r"},
         model::LogsSaved{"/r/x.txt", "offline"}},
        {"neither", parse(R"({})"), std::nullopt, {}, model::LogsSaved{"", "couldn't send them"}},
        {"failed", pv::Error("engine gone"), std::nullopt, {}, model::LogsFailed{"engine gone"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.a->handle_worker_message(WorkerMessage::LogsOutcome{c.outcome});
        ASSERT_TRUE(f.a->model.system.logs) << c.name;
        EXPECT_EQ(f.a->model.system.logs->index(), c.want.index()) << c.name;
        EXPECT_EQ(f.toast(), model::logs_report_text(c.want)) << c.name;
        EXPECT_EQ(f.a->clipboard_text, c.clipboard) << c.name;
        EXPECT_EQ(f.h.services->opened, c.opened) << c.name;
        if (auto* saved = std::get_if<model::LogsSaved>(&*f.a->model.system.logs)) {
            EXPECT_EQ(saved->path, std::get<model::LogsSaved>(c.want).path) << c.name;
            EXPECT_EQ(saved->error, std::get<model::LogsSaved>(c.want).error) << c.name;
        }
    }
}

TEST(WorkerSmallKinds, TrayHotkeysNotificationsQuit) {
    Fixture f;
    f.a->handle_worker_message(WorkerMessage::TrayIcon{true});
    f.a->handle_worker_message(WorkerMessage::Hotkeys{false});
    f.a->handle_worker_message(WorkerMessage::NotificationsAllowed{true});
    EXPECT_TRUE(f.a->model.caps.tray);
    EXPECT_FALSE(f.a->model.caps.global_hotkeys);
    EXPECT_EQ(f.a->model.system.notifications_allowed, std::optional<bool>(true));
    EXPECT_FALSE(f.a->quit_requested());
    f.a->handle_worker_message(WorkerMessage::Quit{});
    EXPECT_TRUE(f.a->quit_requested());
}

}  // namespace
