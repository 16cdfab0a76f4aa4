// A fake of the maker's AI service on a loopback port: it keeps every ask
// it receives and answers with the scripted reply, a 200 answer streamed as
// HTTP chunks (one write per scripted piece), any other status with a body.
// A reply can hold the connection open before its status or after its
// pieces until release() or the fake's end, to test deadlines.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

struct FakeReply {
    FakeReply() = default;
    FakeReply(int status_, std::vector<std::string> pieces_ = {}, std::string body_ = {}, bool before = false,
              bool after = false)
        : status(status_),
          pieces(std::move(pieces_)),
          body(std::move(body_)),
          stall_before(before),
          stall_after(after) {}

    int status = 200;
    std::vector<std::string> pieces;  // 200: the stream, one chunk each
    std::string body;                 // other statuses: the body
    bool stall_before = false;        // hold before the status line
    bool stall_after = false;         // 200: hold after the pieces instead of ending
};

struct SeenAsk {
    std::string path;
    std::string body;
    httplib::Headers headers;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
};

class FakeAiService {
public:
    FakeAiService() {
        server_.Post("/api/pyrvane/ask", [this](const httplib::Request& req, httplib::Response& res) {
            FakeReply reply;
            {
                std::lock_guard lock(mu_);
                seen_.push_back({req.path, req.body, req.headers});
                reply = reply_;
            }
            if (reply.stall_before) hold();
            if (reply.status != 200) {
                res.status = reply.status;
                res.set_content(reply.body, "application/json");
                return;
            }
            auto pieces = std::make_shared<std::vector<std::string>>(std::move(reply.pieces));
            const bool stall = reply.stall_after;
            res.set_chunked_content_provider("text/event-stream",
                                             [this, pieces, stall](std::size_t, httplib::DataSink& sink) {
                                                 for (const std::string& p : *pieces)
                                                     if (!sink.write(p.data(), p.size())) return false;
                                                 if (stall) hold();
                                                 sink.done();
                                                 return true;
                                             });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the loop runs would be lost: wait for it to run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (port_ > 0 && !server_.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    ~FakeAiService() {
        release();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    FakeAiService(const FakeAiService&) = delete;
    FakeAiService& operator=(const FakeAiService&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void reply(FakeReply r) {
        std::lock_guard lock(mu_);
        reply_ = std::move(r);
    }
    std::vector<SeenAsk> asks() const {
        std::lock_guard lock(mu_);
        return seen_;
    }
    // Ends every hold, now and later.
    void release() {
        {
            std::lock_guard lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    void hold() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return released_; });
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    FakeReply reply_;            // guarded by mu_
    std::vector<SeenAsk> seen_;  // guarded by mu_
    bool released_ = false;      // guarded by mu_
};

}  // namespace test
