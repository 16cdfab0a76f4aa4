// The running instance's end of the single-instance socket (see
// single_instance.h): one thread that takes each later start's word and
// posts it to the App.
//
// Server loop: become the first server of the name; when another process
// holds it, post the notice "Desktop integration: another Pyrvane is already
// listening" and end. Otherwise every client is served at once on a thread
// of its own, at most kMaxActivationClients at a time (more wait to be
// accepted): a client of another user is closed unread; the bytes are read
// until the end of the stream, at most 512 and for at most 2 s from the
// client's own acceptance (what arrived by then is used); the word is posted.
// Clients that connect and say nothing thus never hold back a later start's
// word. A failed post (the App is gone) ends the loop at its next client;
// the loop returns once its client threads have ended.
//
// Threads: the server thread and one thread per client; the callbacks run on
// the client threads, several at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/local_socket.h"

namespace os {

inline constexpr std::chrono::seconds kActivationReadLimit{2};
inline constexpr int kMaxActivationClients = 64;  // clients read at the same time
inline constexpr std::string_view kAnotherInstance =
    "Desktop integration: another Pyrvane is already listening";

struct PipeServerPosts {
    // Posts an activation word; false when the App is gone.
    std::function<bool(std::string word)> activate;
    // Posts a notice for the user.
    std::function<void(std::string text)> notice;
};

// Starts run_pipe_server on a detached thread of its own.
void spawn_pipe_server(PipeServerPosts posts);

// The server loop on the calling thread, on pipe_name() in the socket folder.
void run_pipe_server(const PipeServerPosts& posts);

// Becomes the server of `name` in `dir` with the name this process claimed
// at its start (take_claim), else by taking it now (tried kBusyTries times,
// kBusyPause apart, while held): the listener, or the notice posted and an
// error.
pv::Result<platform::LocalListener> listen_for_activations(const std::filesystem::path& dir,
                                                           std::string_view name,
                                                           const PipeServerPosts& posts);

// Serves clients of `listener` until a post fails; returns after the last
// client thread has ended.
void serve_activations(const platform::LocalListener& listener, const PipeServerPosts& posts);

// Reads one client's message: at most kActivationBytes, until the end of the
// stream, a read error or `limit`.
std::string read_activation(const platform::LocalStream& client, std::chrono::milliseconds limit);

}  // namespace os
