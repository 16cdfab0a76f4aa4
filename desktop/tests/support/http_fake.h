// A fake web service on 127.0.0.1 for the tests of the update check, the
// release download and the analytics sender: fixed answers by path, and a
// record of every request it took.
//
// Threads: the server answers on its own thread; every member is guarded.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace desktop_test {

struct HttpReply {
    int status = 200;
    std::string body;
};

struct HttpSeen {
    std::string method;
    std::string path;
    std::string body;
    std::string user_agent;  // empty when the request sent none
};

class HttpFake {
public:
    HttpFake() {
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            HttpReply reply{404, "not here"};
            {
                std::lock_guard lock(mu_);
                seen_.push_back(
                    {request.method, request.path, request.body,
                     request.has_header("User-Agent") ? request.get_header_value("User-Agent") : ""});
                if (fail_all_) {
                    reply = {500, "down"};
                } else if (auto it = replies_.find(request.path); it != replies_.end()) {
                    reply = it->second;
                }
            }
            response.status = reply.status;
            response.set_content(reply.body, "application/octet-stream");
        };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttpFake() {
        server_.stop();
        thread_.join();
    }
    HttpFake(const HttpFake&) = delete;
    HttpFake& operator=(const HttpFake&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void answer(const std::string& path, HttpReply reply) {
        std::lock_guard lock(mu_);
        replies_[path] = std::move(reply);
    }
    void fail_all(bool on) {
        std::lock_guard lock(mu_);
        fail_all_ = on;
    }
    std::vector<HttpSeen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mu_;
    std::map<std::string, HttpReply> replies_;
    std::vector<HttpSeen> seen_;
    bool fail_all_ = false;
};

}  // namespace desktop_test
