// A fake AI model service on a loopback port for the real agent programs:
// the streamed Messages API that Claude Code speaks and the streamed
// Responses API that Codex speaks. Each turn is scripted from the request:
//   - a user message that asks for the marker command gets a shell tool call
//     ("touch e2e-marker.txt"), which is not read-only, so Claude Code asks
//     before it runs it;
//   - a user message that asks a question gets a question back;
//   - a tool result gets "E2E: the command ran.";
//   - anything else gets "E2E answer <n>." (n counts the main turns).
// Every request is kept, so a test can wait for what the agent sent.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline constexpr const char* kMarkerPrompt = "Please run the marker command.";  // asks for the tool call
inline constexpr const char* kMarkerCommand = "touch e2e-marker.txt";
inline constexpr const char* kAskPrompt = "Ask me something.";              // asks for a question
inline constexpr const char* kQuestion = "E2E: which colour do you like?";  // the question asked
inline constexpr const char* kToolDone = "E2E: the command ran.";           // after a tool result

struct ModelRequest {
    std::string path;    // "/v1/messages", "/v1/responses", ...
    std::string body;    // the request body as sent
    bool main = false;   // a main turn of the agent (its tools were offered)
    std::string prompt;  // the last user text seen in it (main turns)
    std::string answer;  // what the fake answered, in short ("tool:Bash", "text:...")
};

class FakeModel {
public:
    FakeModel();  // listening on 127.0.0.1 at a free port
    ~FakeModel();
    FakeModel(const FakeModel&) = delete;
    FakeModel& operator=(const FakeModel&) = delete;

    bool running() const { return port_ > 0; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<ModelRequest> requests() const;
    // Waits until a kept request satisfies `want`; false after `limit`.
    bool wait_for(const std::function<bool(const ModelRequest&)>& want, std::chrono::milliseconds limit);
    // A short listing of the requests, for failure messages.
    std::string summary() const;

private:
    void keep(ModelRequest r);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<ModelRequest> requests_;
    int turns_ = 0;  // main turns answered with text
};

}  // namespace e2e
