// An App on temporary folders, driven by a test clock, a scripted engine, a
// toolkit that records repaint requests and services that record calls.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "common/json/writer.h"
#include "support/temp_dir.h"

namespace app_test {

using namespace std::chrono_literals;

// Time moves only through advance(), which moves at and millis by the same milliseconds. They
// start 1000 hours after Instant's epoch and at 1.7e12 ms.
class TestClock final : public app::Clock {
public:
    app::Instant now() const override { return at; }
    double now_millis() const override { return millis; }
    void advance(std::chrono::milliseconds by) {
        at += by;
        millis += static_cast<double>(by.count());
    }
    app::Instant at = app::Instant{} + std::chrono::hours(1000);
    double millis = 1.7e12;
};

// The engine as the App sees it: messages the test queues, lines the App
// wrote, restarts counted (and failing on request).
struct EngineScript {
    // try_receive pops from the front, so messages reach the App in the order queued.
    std::deque<os::EngineMessage> messages;
    // take_pending_events hands these over and empties them in one exchange.
    std::vector<pv::json::Value> set_aside;
    // Each line is the value with keys sorted and written compactly, so tests can compare exact
    // strings.
    std::vector<std::string> lines;
    int restarts = 0;
    int stops = 0;
    bool restart_fails = false;
    // When set, write_line returns a broken-pipe error and records nothing.
    bool write_fails = false;
    bool summary_notifications = false;
    bool summary_notify_finished = false;
    os::EngineInput input;  // what account writers get; empty unless a test sets it
};

// Every state change goes into the shared script, so the test still sees it after the App owns the
// engine.
class ScriptedEngine final : public app::EngineLink {
public:
    explicit ScriptedEngine(std::shared_ptr<EngineScript> script) : s_(std::move(script)) {}
    std::optional<os::EngineMessage> try_receive() override {
        if (s_->messages.empty()) return std::nullopt;
        auto m = std::move(s_->messages.front());
        s_->messages.pop_front();
        return m;
    }
    std::vector<pv::json::Value> take_pending_events() override { return std::exchange(s_->set_aside, {}); }
    pv::Status write_line(const pv::json::Value& value) override {
        if (s_->write_fails) return pv::Error("broken pipe");
        s_->lines.push_back(pv::json::compact(pv::json::to_sorted(value)));
        return pv::ok();
    }
    os::EngineInput input() const override { return s_->input; }
    pv::Status restart() override {
        // Each restart is counted, including the failing ones.
        ++s_->restarts;
        if (s_->restart_fails) return pv::Error("no such program");
        return pv::ok();
    }
    void stop() override { ++s_->stops; }
    // Only the two flags are stored; the sink is ignored.
    void init_agent_summary(std::shared_ptr<os::NotificationSink>, bool notifications,
                            bool notify_finished) override {
        s_->summary_notifications = notifications;
        s_->summary_notify_finished = notify_finished;
    }
    void set_notify_flags(bool notifications, bool notify_finished) override {
        s_->summary_notifications = notifications;
        s_->summary_notify_finished = notify_finished;
    }

private:
    std::shared_ptr<EngineScript> s_;
};

struct ToolkitLog {
    std::atomic<int> repaints = 0;  // worker threads post too
    // Each delayed repaint asked for, in order.
    std::vector<std::chrono::milliseconds> waits;
};

class RecordingToolkit final : public app::Toolkit {
public:
    explicit RecordingToolkit(std::shared_ptr<ToolkitLog> log) : log_(std::move(log)) {}
    void request_repaint() override { ++log_->repaints; }
    void request_repaint_after(std::chrono::milliseconds after) override { log_->waits.push_back(after); }

private:
    std::shared_ptr<ToolkitLog> log_;
};

struct ServiceLog {
    int update_checks = 0;
    std::vector<std::string> restarts_into;
    bool restart_fails = false;
    bool open_at_login = false;
    std::vector<std::string> hotkeys;
    std::vector<std::vector<app::TrayItem>> tray_menus;  // every menu handed to the tray
    std::vector<std::string> opened;                     // links handed to the opener
    // Opening links and opening paths share this flag, and both fail by default.
    bool open_fails = true;
    std::vector<std::string> opened_paths;  // files, folders and mail links handed to the opener
    std::vector<std::string> revealed;      // files shown in the file manager
    bool reveal_fails = false;
    std::optional<model::AppContext> foreground;  // the application in front
    std::vector<bool> open_at_login_changes;      // every change asked of start at sign-in
    bool open_at_login_fails = false;
    int notification_settings_opened = 0;  // times the notification settings were asked for
    bool notification_settings_fail = false;
};

class RecordingServices final : public app::Services {
public:
    explicit RecordingServices(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
    // Tray, pipe server and conversation loading do nothing here, so no worker messages come from
    // them.
    void show_tray_icon(app::WorkerSender) override {}
    void set_hotkeys(app::WorkerSender, std::string message, std::string point) override {
        log_->hotkeys = {message, point};
    }
    void set_tray_menu(std::vector<app::TrayItem> items) override {
        log_->tray_menus.push_back(std::move(items));
    }
    pv::Status shell_open(const std::string& link) override {
        log_->opened.push_back(link);
        if (log_->open_fails) return pv::Error("no opener");
        return pv::ok();
    }
    pv::Status open_notification_settings() override {
        ++log_->notification_settings_opened;
        if (log_->notification_settings_fail) return pv::Error("no settings program");
        return pv::ok();
    }
    pv::Status shell_open_path(const std::string& path) override {
        log_->opened_paths.push_back(path);
        if (log_->open_fails) return pv::Error("no opener");
        return pv::ok();
    }
    pv::Status reveal_in_explorer(const std::string& path) override {
        log_->revealed.push_back(path);
        if (log_->reveal_fails)
            return pv::Error("no such program").context("couldn't start the file manager");
        return pv::ok();
    }
    void start_pipe_server(app::WorkerSender) override {}
    bool open_at_login_enabled() override { return log_->open_at_login; }
    pv::Status set_open_at_login(bool on) override {
        log_->open_at_login_changes.push_back(on);
        if (log_->open_at_login_fails)
            return pv::Error("no folder")
                .context("couldn't add Pyrvane to the programs that start at sign-in");
        return pv::ok();
    }
    std::vector<model::Conversation> load_conversations(const std::filesystem::path&) override { return {}; }
    void start_update_check(app::WorkerSender) override { ++log_->update_checks; }
    std::optional<model::AppContext> foreground_app() override { return log_->foreground; }
    // Each attempt records the path before the failure flag is checked.
    pv::Status restart_into(const std::filesystem::path& path) override {
        log_->restarts_into.push_back(path.string());
        if (log_->restart_fails) return pv::Error("not a program");
        return pv::ok();
    }

private:
    std::shared_ptr<ServiceLog> log_;
};

// A test's App with everything it is built from.
struct Harness {
    // Owns the temporary folder that roaming() and local() sit under.
    desktop_test::TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<EngineScript> engine = std::make_shared<EngineScript>();
    std::shared_ptr<ToolkitLog> toolkit = std::make_shared<ToolkitLog>();
    std::shared_ptr<ServiceLog> services = std::make_shared<ServiceLog>();
    std::shared_ptr<worker::Backends> backends;  // none: the desktop's own

    std::filesystem::path roaming() const { return dir.path / "roaming"; }
    std::filesystem::path local() const { return dir.path / "local"; }

    // Set fields such as backends before calling make, since the parts are taken from the harness
    // at this point.
    std::unique_ptr<app::App> make(std::optional<std::string> page = std::nullopt) {
        app::AppParts parts{std::make_unique<ScriptedEngine>(engine),
                            std::move(page),
                            std::make_shared<RecordingToolkit>(toolkit),
                            clock,
                            std::make_unique<RecordingServices>(services),
                            app::AppFolders{roaming(), local()},
                            backends};
        auto app = app::App::create(std::move(parts));
        // Start-up runs four workers (the saved sign-in, the own key, the
        // hooks status, the notification setting); each posts once. Waiting for them keeps what a test
        // then sees the same on every run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The wait ends at four start-up repaints or after 20 seconds. A timeout isn't reported
        // here, and the App is returned either way.
        while (toolkit->repaints.load() < kStartUpPosts && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return app;
    }
    // Has to equal the number of start-up workers: fewer lets a late post reach the test, and more
    // waits out the full deadline every time.
    static constexpr int kStartUpPosts = 4;
};

// The engine's hello event, protocol 3 by default, which marks the engine ready for the App.
inline pv::json::Value hello(std::uint64_t protocol = 3) {
    return pv::json::Value::object(
        {{"type", pv::json::Value::string("hello"), {}}, {"protocol", pv::json::Value::u64(protocol), {}}});
}

}  // namespace app_test
