// Backends that the worker tests script: each call answers what the test
// set and is recorded.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/workers/backends.h"

namespace app_test {

// Stands in for every worker backend: each override returns a field the test set beforehand, and
// most append a line to calls so the test can check what was asked and in which order. The
// recording vectors are appended to under mu.
class FakeBackends final : public worker::Backends {
public:
    // Guards calls, events, asks and analytics.
    std::mutex mu;
    std::vector<std::string> calls;   // "read <entry>", "write <entry> <secret>", "hooks <command>", ...
    std::vector<std::string> events;  // analytics: "<event> <properties>"
    // By default a read succeeds with no stored secret.
    pv::Result<std::optional<std::string>> read_result = std::optional<std::string>();
    pv::Status write_result = pv::ok();
    pv::Status delete_result = pv::ok();
    // Looked up in order; the first pair whose command matches is returned.
    std::vector<std::pair<std::string, pv::Result<std::string>>> hooks;  // by command
    pv::Result<std::vector<std::string>> uninstall_result = std::vector<std::string>();
    pv::Status uninstaller_result = pv::ok();
    pv::Result<std::filesystem::path> save_result = std::filesystem::path("/shots/region.png");
    std::vector<vesmark_ai::AskEvent> stream;  // what the ask streams
    std::optional<model::AskError> ask_failure;
    std::function<void()> during_ask;  // runs after the stream, before the ask returns
    std::vector<worker::AskCall> asks;
    // Both pickers fail by default.
    pv::Result<std::filesystem::path> folder_choice = pv::Error("no folder selected");
    pv::Result<std::vector<std::filesystem::path>> image_choice = pv::Error("cancelled");
    os::ClipboardOffer clipboard;  // what a paste finds
    bool notifications = true;
    // A new session's screenshot; none: a failed capture (the tests never
    // take a real one).
    std::function<pv::Result<std::filesystem::path>()> screenshot;
    // Point & Ask's frozen display; none: a failed capture.
    std::function<pv::Result<os::SharedCapture>()> capture;
    // Dictation: a recorder whose thread records a little sound until it is
    // stopped, in `dictation_folder`, or `recorder_error` when set; the
    // speech places (nothing is found but what settings.json names); the
    // set-up, which waits until the test lets it end with `speech_result`.
    std::filesystem::path dictation_folder = std::filesystem::temp_directory_path();
    std::optional<pv::Error> recorder_error;
    speech::Places places;
    // Gets the progress callback; without it the install fails with "no network".
    std::function<pv::Status(const speech::PostProgress&)> speech_install;

    void note(std::string line) {
        std::lock_guard lock(mu);
        calls.push_back(std::move(line));
    }
    pv::Result<std::optional<std::string>> credential_read(std::string_view entry) override {
        note("read " + std::string(entry));
        return read_result;
    }
    pv::Status credential_write(std::string_view entry, std::string_view secret) override {
        note("write " + std::string(entry) + " " + std::string(secret));
        return write_result;
    }
    pv::Status credential_delete(std::string_view entry) override {
        note("delete " + std::string(entry));
        return delete_result;
    }
    pv::Result<std::string> run_engine_hooks(std::string_view command) override {
        note("hooks " + std::string(command));
        // Commands with no scripted pair fail with "unscripted".
        for (auto& [c, r] : hooks)
            if (c == command) return r;
        return pv::Error("unscripted");
    }
    pv::Result<std::vector<std::string>> uninstall() override {
        note("uninstall");
        return uninstall_result;
    }
    pv::Status run_uninstaller() override {
        note("uninstaller");
        return uninstaller_result;
    }
    pv::Result<std::filesystem::path> save_into_project(const std::vector<std::uint8_t>& png,
                                                        const std::optional<std::string>& project,
                                                        const std::filesystem::path&) override {
        // Records the image's byte count and the project, or "-" when there is none; the folder
        // argument is not recorded.
        note("save " + std::to_string(png.size()) + " " + project.value_or("-"));
        return save_result;
    }
    std::optional<model::AskError> ask(const worker::AskCall& call,
                                       const worker::AskReceiver& receiver) override {
        {
            // The call is recorded under mu, and the lock is released before events are streamed
            // so the receiver runs without it held.
            std::lock_guard lock(mu);
            asks.push_back(call);
        }
        // Events are handed over in order until the receiver answers Stop.
        for (const auto& event : stream)
            if (receiver(event) == vesmark_ai::Flow::Stop) break;
        if (during_ask) during_ask();
        // ask_failure is returned as the ask's outcome; its default holds no error.
        return ask_failure;
    }
    // Returns a failure without recording a call, like send_problem_report below.
    pv::Result<std::filesystem::path> install_update(const updater::Release&) override {
        return pv::Error("no network");
    }
    pv::Result<pv::json::Value> send_problem_report(const std::string&,
                                                    const std::optional<std::string>&) override {
        return pv::Error("no engine");
    }
    void capture_event(std::string_view event, pv::json::Value properties) override {
        std::lock_guard lock(mu);
        // Properties are sorted before compacting, so the recorded text does not depend on key
        // order.
        events.push_back(std::string(event) + " " + pv::json::compact(pv::json::to_sorted(properties)));
    }
    pv::Result<std::filesystem::path> pick_folder() override {
        note("pick folder");
        return folder_choice;
    }
    pv::Result<std::vector<std::filesystem::path>> pick_images() override {
        note("pick images");
        return image_choice;
    }
    pv::Result<std::filesystem::path> save_screenshot() override {
        note("screenshot");
        // With no screenshot function set, the capture fails.
        return screenshot ? screenshot() : pv::Error("Linux couldn't capture the screen");
    }
    pv::Result<os::SharedCapture> capture_screen_shared() override {
        note("capture");
        return capture ? capture() : pv::Error("Linux couldn't capture the screen");
    }
    pv::Result<dictation::Recorder> start_recorder() override {
        note("recorder");
        // A set recorder_error is returned before any recorder starts.
        if (recorder_error) return *recorder_error;
        // The capture function reports Recording at once, polls stop every millisecond, and
        // returns 1600 samples of value 7 once stopped.
        return dictation::start_recorder(
            dictation_folder, [](const std::atomic<bool>& stop, const dictation::SignalStart& signal) {
                signal(dictation::StartSignal::Recording);
                while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return dictation::CaptureResult{std::vector<std::int16_t>(1600, 7)};
            });
    }
    speech::Places speech_places() override { return places; }
    pv::Status install_speech(const std::optional<std::filesystem::path>& program,
                              const speech::PostProgress& progress) override {
        note("install " + (program ? program->string() : std::string("-")));
        return speech_install ? speech_install(progress) : pv::Error("no network");
    }
    os::ClipboardOffer clipboard_offer() override {
        note("clipboard");
        return clipboard;
    }
    bool notifications_allowed() override {
        note("notifications");
        return notifications;
    }
    // analytics: "identify <token> <email>", "forget", "frame <0|1> <kind>=<n>,..."
    std::vector<std::string> analytics;
    void identify_user(const std::string& token, const std::string& email) override {
        std::lock_guard lock(mu);
        analytics.push_back("identify " + token + " " + email);
    }
    void forget_analytics_user() override {
        std::lock_guard lock(mu);
        analytics.push_back("forget");
    }
    void set_usage_counts(bool on) override {
        std::lock_guard lock(mu);
        analytics.push_back(on ? "usage on" : "usage off");
    }
    void analytics_frame(bool connected,
                         const std::vector<std::pair<std::string, std::uint64_t>>& kinds) override {
        // For example, connected with claude 2 and codex 1 gives "frame 1 claude=2,codex=1,",
        // trailing comma included; the line is built before the lock is taken.
        std::string line = std::string("frame ") + (connected ? "1 " : "0 ");
        for (const auto& [kind, count] : kinds) line += kind + "=" + std::to_string(count) + ",";
        std::lock_guard lock(mu);
        analytics.push_back(std::move(line));
    }
};

}  // namespace app_test
