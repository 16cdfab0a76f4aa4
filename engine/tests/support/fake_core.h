// A stand-in for the maker's core program on a loopback port: it writes the
// run file (with this process's pid), checks bearers, answers the handshake
// with a real HMAC-SHA256 proof, serves /pair/request, /pair/poll and
// /command, and records every request. A test scripts any method's answer
// (a status and a raw body) or the pairing's state.
//
// Threads: the server answers on its own thread; every member is guarded.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class FakeCore {
public:
    using Json = nlohmann::json;

    struct Answer {
        int status = 200;
        std::string body;  // sent as it is
    };
    struct Seen {
        std::string path;
        std::string auth;  // the Authorization header
        Json body;
    };

    explicit FakeCore(std::filesystem::path run_dir);
    ~FakeCore();
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    int port() const { return port_; }
    static constexpr const char* kCliCredential = "cli-secret";
    static constexpr const char* kPairedCredential = "paired-secret";

    // The run file's object: v 3, api 1..2, this server's address and this
    // process's pid, the instance and version below; `change` edits it first.
    Json run_file() const;
    void write_run_file(const std::function<void(Json&)>& change = {});
    void write_run_text(const std::string& text);

    // Scripts: an answer for a `/command` method (replaces the built-in one);
    // the terminals of `terminal.list`; a canvas's `nodes` object for `bus.query`.
    void script(const std::string& method, std::function<Answer(const Json& body)> answer);
    void set_terminals(Json terminals);
    void set_canvas(const std::string& canvas, Json nodes);
    // The pairing: the state /pair/poll answers ("pending", "approved",
    // "denied", "expired"); approved carries kPairedCredential.
    void set_pair_state(std::string state);
    // Takes the paired credential without a pairing (a client paired earlier).
    void accept_paired();
    // Refuses a bearer as revoked from now on.
    void revoke(const std::string& credential);
    // The instance id of the run file and the handshake.
    void set_instance(std::string instance);

    std::vector<Seen> seen() const;
    std::vector<Seen> seen_method(const std::string& method) const;
    // Waits (10 s at most) until a request of this method came.
    bool wait_method(const std::string& method, int count = 1) const;

    // Turns an answer's result into the envelope {"ok":true,"result":...}.
    static Answer ok(const Json& result);

private:
    Answer command(const Json& body, const std::string& auth);
    Answer handshake(const Json& body, const std::string& credential);

    std::filesystem::path run_dir_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Seen> seen_;
    std::map<std::string, std::function<Answer(const Json&)>> scripts_;
    Json terminals_ = Json::array();
    std::map<std::string, Json> canvases_;
    std::string pair_state_ = "pending";
    std::set<std::string> valid_ = {kCliCredential};
    std::set<std::string> revoked_;
    std::string instance_ = "instance-1";
};

}  // namespace testing_support
