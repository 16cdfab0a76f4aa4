// Ask Pyrvane's flow on the App: a question becomes a turn and an ask on a
// worker (or a reply to the thread's task agent), the thread is filed into
// the saved conversations, a task an answer proposes goes to a running
// agent or starts a session, and the tasks are followed as the engine
// reports agents.
//
// Threads: the UI thread; each call owns the App.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"

namespace assistant {

// Texts.
inline constexpr std::string_view kOneImage = "Take a look at this image.";
inline constexpr std::string_view kImages = "Take a look at these images.";
inline constexpr std::string_view kPictureUnread =
    "Pyrvane couldn't read one of the pictures. Remove it and try again.";
inline constexpr std::string_view kEngineDown = "Pyrvane's engine isn't running.";
inline constexpr std::string_view kNoAgent =
    "Pyrvane has no agent to do this with. Set one up in New Session, then try again.";
inline constexpr std::string_view kStillStarting =
    "Another session is still starting. Try again in a moment.";
inline constexpr std::string_view kAgentGone = "that agent isn't running anymore.";
inline constexpr std::size_t kTaskImages = 10;
inline constexpr std::size_t kTranscriptMessages = 60;

// Asking (asking.cpp).
void ask(app::App& app);
void on_pictures_prepared(app::App& app, app::WorkerMessage::AskPrepared& m);
void spawn_ask_worker(app::App& app, std::uint64_t turn_id, vesmark_ai::AskRequest request,
                      std::optional<std::string> token);
void retry_without_own_key(app::App& app, std::uint64_t turn_id);
void send_to_agent(app::App& app, std::string question, const std::string& agent_id, std::uint64_t turn_id);
void send_prompt_to_agent(app::App& app, const std::string& agent_id, std::string text,
                          std::optional<std::string> key, std::uint64_t turn_id);

// The thread and the saved conversations (threads.cpp).
void start_new_thread(app::App& app);
void open_conversation(app::App& app, const std::string& id);
void archive_conversation(app::App& app);
void reset_conversation(app::App& app);
void delete_conversation(app::App& app, const std::string& id);
void save_conversations(app::App& app);
void cancel_pending_request(app::App& app);

// Tasks (tasks.cpp).
void start_pending_task(app::App& app, app::TaskStart task);
void launch_task(app::App& app);
void deliver_task(app::App& app, std::uint64_t turn_id);
void on_launch_result(app::App& app, std::uint64_t turn_id, pv::Result<std::optional<std::string>> outcome);

// The task watch (watch.cpp): every task of the thread against the agents,
// and the frame's watched chat with its history every 2 s.
void watch_tasks(app::App& app);
void run_watch(app::App& app);

}  // namespace assistant
