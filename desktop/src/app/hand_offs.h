// Calls the worker results make into other parts of the desktop: Ask's
// hand-over of tasks and its conversation reset, the microphone recording,
// and the screenshots of New Session and of a Point & Ask region. The App
// starts with desktop_hand_offs(); a test may put its own calls in their
// place to watch them (see worker_messages.cpp).
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/app_context.h"
#include "model/dictation_target.h"

namespace app {

class App;

// A task an answer asked for, with what goes with it.
struct TaskStart {
    std::string prompt;
    std::string agent;    // the agent kind asked for, or empty
    std::string project;  // the project folder asked for, or empty
    std::uint64_t turn_id = 0;
    std::optional<std::string> question{};  // Point & Ask's exchange, when it hands over
    std::optional<std::string> answer{};
    std::optional<std::string> screenshot{};
    std::optional<model::AppContext> context{};
};

struct HandOffs {
    // Ask: the prompt goes to a running agent instead of a new session.
    std::function<void(App&, std::string prompt, std::string agent_id, std::uint64_t turn_id)> send_to_agent;
    // Ask: a new session for the task.
    std::function<void(App&, TaskStart task)> start_pending_task;
    // Ask: a fresh thread (the old one is archived first).
    std::function<void(App&)> reset_conversation;
    // Dictation: the microphone records for the target.
    std::function<void(App&, dictation::DictationTarget target)> start_recording;
    // New Session's screenshot, saved by its worker.
    std::function<void(App&, std::uint64_t generation, pv::Result<std::filesystem::path> saved)>
        on_capture_result;
    // A Point & Ask region cropped to PNG, to be saved and attached.
    std::function<void(App&, std::uint64_t generation, pv::Result<std::vector<std::uint8_t>> png)>
        save_region_screenshot;
};

// The calls of the program: each goes to the part it names.
HandOffs desktop_hand_offs();

}  // namespace app
