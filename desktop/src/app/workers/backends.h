// What the workers run that belongs to other parts of the desktop: the
// credential store, the engine's `hooks` and the uninstall clean-up, saving
// a screenshot for an agent, the ask of the maker's AI service, the update
// install, the problem report, usage analytics, the chooser dialogs, the
// clipboard and the notifications check. desktop_backends() gives the
// program's own; tests give fakes. A call that fails gives its own failure,
// never a success it did not have.
//
// Threads: any; every call may block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "model/ask/ask.h"
#include "model/own_key/own_key.h"
#include "os/clipboard.h"
#include "os/screen_capture.h"
#include "speech/locations.h"
#include "speech/recorder.h"
#include "speech/setup.h"
#include "updater/release.h"
#include "vesmark_ai/events.h"
#include "vesmark_ai/request.h"

namespace worker {

// The credential store's entries.
inline constexpr std::string_view kRefreshTokenEntry = "Vesmark Pyrvane/refresh-token";
inline constexpr std::string_view kOwnKeyEntry = "Vesmark Pyrvane/ai-key";

// One question to the maker's AI service.
struct AskCall {
    vesmark_ai::AskRequest request;           // the question and what goes with it
    std::optional<std::string> access_token;  // the account's, when signed in
    std::optional<model::OwnKey> own_key;     // the user's own key, when it is to be used
};

// Takes each streamed event; Stop ends the stream (the ask ends as cancelled).
using AskReceiver = std::function<vesmark_ai::Flow(const vesmark_ai::AskEvent&)>;

class Backends {
public:
    virtual ~Backends() = default;

    // The stored text of an entry; none when nothing is stored.
    virtual pv::Result<std::optional<std::string>> credential_read(std::string_view entry) = 0;
    virtual pv::Status credential_write(std::string_view entry, std::string_view secret) = 0;
    virtual pv::Status credential_delete(std::string_view entry) = 0;

    // The engine's `hooks <command>`: its output, or the engine's error.
    virtual pv::Result<std::string> run_engine_hooks(std::string_view command) = 0;
    // Removes the program's traces: one text per part that stayed; an error
    // when the clean-up could not run at all.
    virtual pv::Result<std::vector<std::string>> uninstall() = 0;

    // Starts the installer's uninstaller (the App then quits).
    virtual pv::Status run_uninstaller() = 0;

    // Saves PNG bytes into the agent's project, or into `screenshots`
    // without one: the saved file.
    virtual pv::Result<std::filesystem::path> save_into_project(const std::vector<std::uint8_t>& png,
                                                                const std::optional<std::string>& project,
                                                                const std::filesystem::path& screenshots) = 0;

    // Asks the maker's AI service; none when the answer came through.
    virtual std::optional<model::AskError> ask(const AskCall& call, const AskReceiver& receiver) = 0;

    // Downloads and installs a release: the installed desktop program.
    virtual pv::Result<std::filesystem::path> install_update(const updater::Release& release) = 0;

    // Sends the logs through the engine's `report`: the outcome object.
    virtual pv::Result<pv::json::Value> send_problem_report(const std::string& diagnostics,
                                                            const std::optional<std::string>& token) = 0;

    // Usage analytics: one event with its properties (an object).
    virtual void capture_event(std::string_view event, pv::json::Value properties) = 0;

    // The desktop's chooser dialogs: a project folder ("no folder selected"
    // when none was chosen), or one or more images ("cancelled").
    virtual pv::Result<std::filesystem::path> pick_folder() = 0;
    virtual pv::Result<std::vector<std::filesystem::path>> pick_images() = 0;
    // The display under the pointer saved as a new PNG in the screenshots
    // folder (a new session's screenshot): the saved file, or why the capture
    // failed.
    virtual pv::Result<std::filesystem::path> save_screenshot();
    // The display under the pointer, whole and shared (Point & Ask's frozen
    // picture), with the display's rectangle.
    virtual pv::Result<os::SharedCapture> capture_screen_shared();
    // Dictation: a recording of the default microphone (failures as
    // dictation::start_recorder gives them), the places the speech program
    // and model are looked for, and the download of what is missing.
    virtual pv::Result<dictation::Recorder> start_recorder();
    virtual speech::Places speech_places();
    virtual pv::Status install_speech(const std::optional<std::filesystem::path>& found_program,
                                      const speech::PostProgress& progress);
    // What the clipboard offers for a paste (empty when it cannot be read).
    virtual os::ClipboardOffer clipboard_offer() = 0;
    // Whether the desktop shows notifications (answered within a second).
    virtual bool notifications_allowed() = 0;
    // Opens an address in the default browser (the browser sign-in).
    virtual pv::Status open_in_browser(const std::string& address);
    // Usage analytics: the signed-in account (its access token and e-mail),
    // and forgetting it after a sign-out.
    virtual void identify_user(const std::string& /*access_token*/, const std::string& /*email*/) {}
    virtual void forget_analytics_user() {}
    // Usage analytics on or off (the Settings window's switch).
    virtual void set_usage_counts(bool /*on*/) {}
    // Whether usage counts are on (what that switch shows).
    virtual bool usage_counts() { return false; }
    // Usage analytics, every frame: the daily-active count while the engine
    // is connected (agent sessions per kind, in order of first appearance),
    // then the sender's turn.
    virtual void analytics_frame(bool /*engine_connected*/,
                                 const std::vector<std::pair<std::string, std::uint64_t>>& /*kinds*/) {}
};

// The backends of this build (see the source for which still fail). Usage
// analytics keeps analytics.json in `local`: the process's own analytics
// for the product folder, a separate one (that never sends) for any other.
std::shared_ptr<Backends> desktop_backends(const std::filesystem::path& local);
std::shared_ptr<Backends> desktop_backends();

}  // namespace worker
