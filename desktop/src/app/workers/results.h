// The worker results that belong to Ask, Point & Ask, captures, pickers,
// dictation (ask_results.cpp) and Show me (show_me_results.cpp). Each is one
// step of App::handle_worker_message and drops a result that was overtaken.
//
// Threads: the UI thread.
#pragma once

#include <string_view>

#include "app/app.h"

namespace app::results {

void ask_event(App& app, WorkerMessage::AskEvent& m);
void ask_done(App& app, WorkerMessage::AskDone& m);
void point_ask_event(App& app, WorkerMessage::PointAskEvent& m);
void point_ask_done(App& app, WorkerMessage::PointAskDone& m);
void point_ask_to_agent(App& app, WorkerMessage::PointAskToAgent& m);
void screenshot_saved(App& app, WorkerMessage::ScreenshotSaved& m);
void screen_captured(App& app, WorkerMessage::ScreenCaptured& m);
void region_cropped(App& app, WorkerMessage::RegionCropped& m);
void folder_picked(App& app, WorkerMessage::FolderPicked& m);
void images_loaded(App& app, WorkerMessage::ImagesLoaded& m);
void transcribed(App& app, WorkerMessage::Transcribed& m);
void speech_setup(App& app, WorkerMessage::SpeechSetup& m);

void show_captured(App& app, WorkerMessage::ShowCaptured& m);
void overlay_event(App& app, WorkerMessage::OverlayEvent& m);
void show_answer(App& app, WorkerMessage::ShowAnswer& m);

// Texts.
inline constexpr std::string_view kNoAnswer = "No answer came back. Try again.";
inline constexpr std::string_view kNotCaught =
    "Didn't catch that. Try again a little closer to the microphone.";
inline constexpr std::string_view kSpeechReady = "Dictation is set up. Press the microphone to dictate.";
inline constexpr std::string_view kSpeechListening = "Dictation is set up. Listening\u2026";
inline constexpr std::string_view kPointingLost =
    "On-screen pointing stopped being available. The place is marked on the captured picture; use Look again "
    "after changing the screen.";
inline constexpr std::size_t kMaxAttachments = 6;

}  // namespace app::results
