// What worker threads and long-lived threads post to the UI thread. None
// of them touches the App; each reports with one WorkerMessage on the App's
// worker channel, and the frame hands every queued message, in arrival
// order, to the App's handler.
//
// A result is a pv::Result<T>: the value, or an error whose message is a
// short text for the user, ready to show. Messages whose work can be
// overtaken carry the counter or id their worker saw when it started, and the
// handler drops them silently once the App's value has moved on.
//
// Threads: built on any thread, consumed on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/images/attachment_image.h"
#include "common/json/value.h"
#include "common/result.h"
#include "model/ask/ask.h"
#include "model/own_key/own_key.h"
#include "os/captured_picture.h"
#include "os/engine/engine.h"
#include "os/screen_capture.h"
#include "os/show/capture.h"
#include "os/show/overlay.h"
#include "updater/release.h"
#include "vesmark_ai/events.h"

namespace app {

// How the speech set-up goes: a percentage while it downloads, then its end.
struct SpeechSetupRunning {
    std::uint8_t percent = 0;
};
struct SpeechSetupFinished {
    pv::Status result;  // ok, or why it failed
};
using SpeechSetupReport = std::variant<SpeechSetupRunning, SpeechSetupFinished>;

namespace worker_messages {

struct ShowCaptured {
    std::string run_id;
    std::string capture_id;
    pv::Result<os::ShowCapture> result;
};
struct OverlayEvent {
    std::string run_id;
    std::string capture_id;
    show_overlay::OverlayEvent event = show_overlay::OverlayEvent::Clicked;
};
struct ShowAnswer {
    std::string run_id;
    std::string capture_id;
    std::optional<model::AskError> failure;  // none: the ask went through
    pv::json::Value answer;                  // the answer object
    std::uint64_t round = 0;
};
struct Notice {
    std::string text;
};
struct ScreenshotSaved {
    std::string target;
    pv::Result<std::filesystem::path> result;  // the saved file
    std::uint64_t generation = 0;
};
struct FolderPicked {
    pv::Result<std::filesystem::path> result;
};
struct ImagesLoaded {
    pv::Result<std::vector<images::AttachmentImage>> result;
};
struct Transcribed {
    pv::Result<std::string> result;
    std::string target;            // the dictation target's text
    std::uint64_t generation = 0;  // the dictation generation
};
struct SpeechSetup {
    SpeechSetupReport report;
};
struct Activate {
    std::string word;  // the activation word
};
struct Quit {};
struct TrayIcon {
    bool shown = false;
};
struct Hotkeys {
    bool registered = false;  // at least one global hotkey registered
};
struct AccountResult {
    pv::Result<os::AccountSession> result;
    std::uint64_t generation = 0;  // the account generation
};
struct OwnKeyResult {
    pv::Result<std::optional<model::OwnKey>> result;  // none: no key is stored
};
struct UpdateChecked {
    pv::Result<updater::Release> result;
};
struct UpdateInstalled {
    pv::Result<std::filesystem::path> result;  // the installed desktop program
    bool automatic = false;
};
struct AskEvent {
    vesmark_ai::AskEvent event;
    std::uint64_t cancel_value = 0;  // the Ask cancel counter when the ask started
    std::uint64_t turn_id = 0;
};
struct AskDone {
    std::optional<model::AskError> failure;
    std::uint64_t cancel_value = 0;
    std::uint64_t turn_id = 0;
};
// The pictures of an Ask question, prepared on a worker; none when one of
// them could not be read.
struct AskPrepared {
    std::optional<std::vector<std::vector<std::uint8_t>>> pictures;
    std::uint64_t cancel_value = 0;  // the Ask generation when the ask started
};
struct PointAskEvent {
    vesmark_ai::AskEvent event;
    std::uint64_t cancel_value = 0;  // the Point & Ask cancel counter when the ask started
    std::uint64_t turn_index = 0;
};
struct PointAskDone {
    std::optional<model::AskError> failure;
    std::uint64_t cancel_value = 0;
    std::uint64_t turn_index = 0;
};
struct HooksStatus {
    pv::Result<std::string> result;  // the output of the engine's `hooks status`
};
struct Uninstalled {
    std::vector<std::string> problems;
};
struct LogsOutcome {
    pv::Result<pv::json::Value> result;  // the report's outcome object
};
struct NotificationsAllowed {
    bool allowed = false;
};
struct ScreenCaptured {
    pv::Result<os::SharedCapture> result;  // the picture with its display
    std::uint64_t generation = 0;
};
struct RegionCropped {
    pv::Result<std::vector<std::uint8_t>> result;  // PNG bytes
    std::uint64_t generation = 0;
};
struct PointAskToAgent {
    pv::Result<std::string> result;  // the message for the agent
    std::string agent_id;
    std::uint64_t generation = 0;
};

}  // namespace worker_messages

inline constexpr std::array<std::string_view, 29> kWorkerMessageNames = {
    "ShowCaptured",   "OverlayEvent",    "ShowAnswer",      "Notice",        "ScreenshotSaved",
    "FolderPicked",   "ImagesLoaded",    "Transcribed",     "SpeechSetup",   "Activate",
    "Quit",           "TrayIcon",        "Hotkeys",         "AccountResult", "OwnKeyResult",
    "UpdateChecked",  "UpdateInstalled", "AskEvent",        "AskDone",       "PointAskEvent",
    "PointAskDone",   "HooksStatus",     "Uninstalled",     "LogsOutcome",   "NotificationsAllowed",
    "ScreenCaptured", "RegionCropped",   "PointAskToAgent", "AskPrepared",
};

struct WorkerMessage {
    using ShowCaptured = worker_messages::ShowCaptured;
    using OverlayEvent = worker_messages::OverlayEvent;
    using ShowAnswer = worker_messages::ShowAnswer;
    using Notice = worker_messages::Notice;
    using ScreenshotSaved = worker_messages::ScreenshotSaved;
    using FolderPicked = worker_messages::FolderPicked;
    using ImagesLoaded = worker_messages::ImagesLoaded;
    using Transcribed = worker_messages::Transcribed;
    using SpeechSetup = worker_messages::SpeechSetup;
    using Activate = worker_messages::Activate;
    using Quit = worker_messages::Quit;
    using TrayIcon = worker_messages::TrayIcon;
    using Hotkeys = worker_messages::Hotkeys;
    using AccountResult = worker_messages::AccountResult;
    using OwnKeyResult = worker_messages::OwnKeyResult;
    using UpdateChecked = worker_messages::UpdateChecked;
    using UpdateInstalled = worker_messages::UpdateInstalled;
    using AskEvent = worker_messages::AskEvent;
    using AskDone = worker_messages::AskDone;
    using PointAskEvent = worker_messages::PointAskEvent;
    using PointAskDone = worker_messages::PointAskDone;
    using HooksStatus = worker_messages::HooksStatus;
    using Uninstalled = worker_messages::Uninstalled;
    using LogsOutcome = worker_messages::LogsOutcome;
    using NotificationsAllowed = worker_messages::NotificationsAllowed;
    using ScreenCaptured = worker_messages::ScreenCaptured;
    using RegionCropped = worker_messages::RegionCropped;
    using PointAskToAgent = worker_messages::PointAskToAgent;
    using AskPrepared = worker_messages::AskPrepared;

    // In the order of kWorkerMessageNames.
    using Variant =
        std::variant<ShowCaptured, OverlayEvent, ShowAnswer, Notice, ScreenshotSaved, FolderPicked,
                     ImagesLoaded, Transcribed, SpeechSetup, Activate, Quit, TrayIcon, Hotkeys, AccountResult,
                     OwnKeyResult, UpdateChecked, UpdateInstalled, AskEvent, AskDone, PointAskEvent,
                     PointAskDone, HooksStatus, Uninstalled, LogsOutcome, NotificationsAllowed,
                     ScreenCaptured, RegionCropped, PointAskToAgent, AskPrepared>;

    Variant v;

    // Any kind converts to a message: post(WorkerMessage::Notice{text}).
    template <class Kind>
    requires(!std::is_same_v<std::remove_cvref_t<Kind>, WorkerMessage> &&
             std::is_constructible_v<Variant, Kind&&>) WorkerMessage(Kind&& kind)
        : v(std::forward<Kind>(kind)) {}
};

static_assert(std::variant_size_v<WorkerMessage::Variant> == kWorkerMessageNames.size());

// The kind's name, as listed in kWorkerMessageNames ("Notice").
inline std::string_view kind_name(const WorkerMessage& message) {
    return kWorkerMessageNames[message.v.index()];
}

}  // namespace app
