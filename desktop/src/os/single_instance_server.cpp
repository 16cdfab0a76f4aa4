/*
 * Listens on a local socket named pipe_name() in the platform socket directory, so that later
 * launches can hand this running instance an activation word. run_pipe_server binds first and,
 * only if that works, loops in serve_activations. Each accepted client that passes the same-user
 * check is read within kActivationReadLimit. The bytes go through activation_word to
 * posts.activate. The loop ends only when activate returns false.
 */
#include "os/single_instance_server.h"

#include <cerrno>
#include <thread>

#include "os/single_instance.h"

namespace os {
namespace {

constexpr std::chrono::milliseconds kAcceptPause{50};  // after a failed accept (no descriptors left)

}  // namespace

void spawn_pipe_server(PipeServerPosts posts) {
    // The detached thread owns its moved copy of the posts, so the server does not depend on the
    // caller's scope and ends only when run_pipe_server returns.
    std::thread([posts = std::move(posts)] { run_pipe_server(posts); }).detach();
}

void run_pipe_server(const PipeServerPosts& posts) {
    auto listener = listen_for_activations(platform::socket_dir(), pipe_name(), posts);
    // listen_for_activations has already posted the matching notice, so a failed bind just ends
    // the thread.
    if (!listener.ok()) return;
    serve_activations(*listener, posts);
}

pv::Result<platform::LocalListener> listen_for_activations(const std::filesystem::path& dir,
                                                           std::string_view name,
                                                           const PipeServerPosts& posts) {
    auto listener = platform::LocalListener::listen_first(dir, name);
    if (!listener.ok()) {
        // Another instance holds the name; any other failure is told as it is.
        if (listener.error().sys_errno == EADDRINUSE) {
            posts.notice(std::string(kAnotherInstance));
        } else {
            posts.notice("Desktop integration: " + listener.error().full_text());
        }
    }
    // The result is returned unchanged, failed or not, so the caller decides whether to serve.
    return listener;
}

void serve_activations(const platform::LocalListener& listener, const PipeServerPosts& posts) {
    for (;;) {
        auto client = listener.accept();
        if (!client.ok()) {
            // Without this pause, an accept that keeps failing would spin the thread at full
            // speed.
            std::this_thread::sleep_for(kAcceptPause);
            continue;
        }
        // A peer failing the user check never reaches activate.
        if (!client->check_peer_user().ok()) continue;  // closed unread
        std::string bytes = read_activation(*client, kActivationReadLimit);
        // A false answer from activate is the only way out of this loop.
        if (!posts.activate(activation_word(bytes))) return;
    }
}

std::string read_activation(const platform::LocalStream& client, std::chrono::milliseconds limit) {
    // One deadline covers all reads: with a 500 ms limit and the first bytes arriving at 300 ms,
    // the next wait gets at most about 200 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes(kActivationBytes, '\0');
    std::size_t got = 0;
    while (got < kActivationBytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || !client.wait_readable(left)) break;
        auto n = client.read_some(bytes.data() + got, kActivationBytes - got);
        // A read error or end of stream keeps whatever arrived before it.
        if (!n.ok() || *n == 0) break;
        got += *n;
    }
    // Trimmed to the bytes received, so a short client gives a shorter string and a silent one an
    // empty string.
    bytes.resize(got);
    return bytes;
}

}  // namespace os
