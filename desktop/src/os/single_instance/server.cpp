#include "os/single_instance/server.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/single_instance/single_instance.h"

namespace os {
namespace {

constexpr std::chrono::milliseconds kAcceptPause{50};  // after a failed accept (no descriptors left)

}  // namespace

void spawn_pipe_server(PipeServerPosts posts) {
    std::thread([posts = std::move(posts)] { run_pipe_server(posts); }).detach();
}

void run_pipe_server(const PipeServerPosts& posts) {
    auto listener = listen_for_activations(platform::socket_dir(), pipe_name(), posts);
    if (!listener.ok()) return;
    serve_activations(*listener, posts);
}

pv::Result<platform::LocalListener> listen_for_activations(const std::filesystem::path& dir,
                                                           std::string_view name,
                                                           const PipeServerPosts& posts) {
    auto listener = [&]() -> pv::Result<platform::LocalListener> {
        if (auto claim = take_claim(dir, name))
            return platform::LocalListener::listen_claimed(dir, name, std::move(*claim));
        // A later start looks whether the name is held by taking its lock for
        // a moment: such a moment is waited out.
        for (int attempt = 1;; ++attempt) {
            auto first = platform::LocalListener::listen_first(dir, name);
            if (first.ok() || first.error().sys_errno != EADDRINUSE || attempt >= kBusyTries) return first;
            std::this_thread::sleep_for(kBusyPause);
        }
    }();
    if (!listener.ok()) {
        // Another instance holds the name; any other failure is told as it is.
        if (listener.error().sys_errno == EADDRINUSE) {
            posts.notice(std::string(kAnotherInstance));
        } else {
            posts.notice("Desktop integration: " + listener.error().full_text());
        }
    }
    return listener;
}

void serve_activations(const platform::LocalListener& listener, const PipeServerPosts& posts) {
    // The clients being read; the loop waits for a free place before it
    // accepts, and for every thread before it returns.
    struct Clients {
        std::mutex mu;
        std::condition_variable cv;
        int running = 0;        // guarded by mu
        bool app_gone = false;  // guarded by mu
    } clients;
    auto serve_one = [&](platform::LocalStream client) {
        std::string word;
        const bool same_user = client.check_peer_user().ok();  // another user's is closed unread
        if (same_user) word = activation_word(read_activation(client, kActivationReadLimit));
        const bool posted = !same_user || posts.activate(std::move(word));
        std::lock_guard lock(clients.mu);
        --clients.running;
        if (!posted && !clients.app_gone) {
            clients.app_gone = true;
            listener.shutdown();  // wakes the loop's accept
        }
        clients.cv.notify_all();
    };
    for (;;) {
        {
            std::unique_lock lock(clients.mu);
            clients.cv.wait(lock, [&] { return clients.running < kMaxActivationClients; });
            if (clients.app_gone) break;
        }
        auto client = listener.accept();
        if (!client.ok()) {
            std::this_thread::sleep_for(kAcceptPause);
            continue;
        }
        std::lock_guard lock(clients.mu);
        if (clients.app_gone) break;  // the stream closes unread
        ++clients.running;
        try {
            std::thread(serve_one, std::move(client).value()).detach();
        } catch (const std::system_error&) {
            --clients.running;  // no thread: the stream closes unread
        }
    }
    std::unique_lock lock(clients.mu);
    clients.cv.wait(lock, [&] { return clients.running == 0; });
}

std::string read_activation(const platform::LocalStream& client, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes(kActivationBytes, '\0');
    std::size_t got = 0;
    while (got < kActivationBytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0 || !client.wait_readable(left)) break;
        auto n = client.read_some(bytes.data() + got, kActivationBytes - got);
        if (!n.ok() || *n == 0) break;
        got += *n;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace os
