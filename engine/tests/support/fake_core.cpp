/*
 * Runs a loopback HTTP server that plays the core for tests and keeps all of its state behind one
 * mutex, shared between the server thread and the test thread. The constructor registers three
 * POST routes. Each route first records the request and wakes any waiters on the condition
 * variable. /command then goes through command(), which checks the bearer against the revoked set
 * and then the valid set, then tries a scripted answer, then the built-in methods. The test's
 * setters change the same guarded state that the handlers read. The run file is written to a
 * temporary file and then renamed into place.
 */
#include "support/fake_core.h"

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "vesmark_link/core_commands.h"

namespace testing_support {

namespace {

// Used both in the run file and as an input of the handshake proof, so the two always agree.
constexpr const char* kProcessStart = "2026-01-01T00:00:00Z";

std::string bearer_of(const std::string& auth) {
    const std::string prefix = "Bearer ";
    // rfind at position 0 is a prefix test: "Bearer abc" gives "abc", while "Basic abc" or a
    // missing header gives an empty string.
    return auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : std::string();
}

}  // namespace

FakeCore::FakeCore(std::filesystem::path run_dir) : run_dir_(std::move(run_dir)) {
    auto record = [this](const httplib::Request& req) {
        // Parsing without exceptions turns a malformed body into a discarded value instead of
        // throwing; command() then sees a non-object and the method "".
        Json body = Json::parse(req.body, nullptr, false);
        std::lock_guard lock(mu_);
        seen_.push_back(Seen{req.path, req.get_header_value("Authorization"), body});
        // Wakes wait_method after every recorded request, on any path.
        cv_.notify_all();
        return body;
    };
    auto send = [](httplib::Response& res, const Answer& a) {
        res.status = a.status;
        res.set_content(a.body, "application/json");
    };
    server_.Post("/command", [=, this](const httplib::Request& req, httplib::Response& res) {
        Json body = record(req);
        send(res, command(body, req.get_header_value("Authorization")));
    });
    server_.Post("/pair/request", [=, this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        send(res, Answer{200, R"({"requestId":"req-1","code":"ABC-123"})"});
    });
    server_.Post("/pair/poll", [=, this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        // Taken after record() has let go of the mutex. The state is read and the credential is
        // inserted under one lock, so after an approved poll the next /command with that
        // credential passes.
        std::lock_guard lock(mu_);
        Json reply = {{"state", pair_state_}};
        if (pair_state_ == "approved") {
            reply["credential"] = kPairedCredential;
            valid_.insert(kPairedCredential);
        }
        send(res, Answer{200, reply.dump()});
    });
    // Binding before listening fixes port_ before the constructor returns; listen_after_bind then
    // serves on thread_.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Polls for up to about 5000 ms, 1 ms at a time, so a request sent right after construction is
    // not refused; if the server never runs, the constructor returns anyway.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeCore::~FakeCore() {
    // stop() makes listen_after_bind return; without it the join below would block.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

FakeCore::Json FakeCore::run_file() const {
    std::lock_guard lock(mu_);
    return Json{{"v", 3},
                {"apiMin", 1},
                {"apiMax", 2},
                {"address", "127.0.0.1:" + std::to_string(port_)},
                {"pid", static_cast<std::uint64_t>(::getpid())},
                {"instanceId", instance_},
                {"processStart", kProcessStart},
                {"coreVersion", "1.2.3"},
                {"generation", 6},
                {"cliCredential", kCliCredential}};
}

void FakeCore::write_run_file(const std::function<void(Json&)>& change) {
    // run_file() takes the mutex itself, so `change` runs with no lock held.
    Json j = run_file();
    if (change) change(j);
    write_run_text(j.dump());
}

void FakeCore::write_run_text(const std::string& text) {
    std::filesystem::create_directories(run_dir_);
    // Writing to a temporary file and then renaming it means a reader never sees a half-written
    // core-run.json, and an existing one is replaced.
    const auto tmp = run_dir_ / "core-run.json.tmp";
    {
        // The inner scope closes the stream, which flushes the text before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(tmp, run_dir_ / "core-run.json");
}

void FakeCore::script(const std::string& method, std::function<Answer(const Json&)> answer) {
    std::lock_guard lock(mu_);
    // A second script for the same method replaces the first.
    scripts_[method] = std::move(answer);
}

void FakeCore::set_terminals(Json terminals) {
    std::lock_guard lock(mu_);
    terminals_ = std::move(terminals);
}

void FakeCore::set_canvas(const std::string& canvas, Json nodes) {
    std::lock_guard lock(mu_);
    canvases_[canvas] = std::move(nodes);
}

void FakeCore::set_pair_state(std::string state) {
    std::lock_guard lock(mu_);
    pair_state_ = std::move(state);
}

void FakeCore::accept_paired() {
    std::lock_guard lock(mu_);
    valid_.insert(kPairedCredential);
}

void FakeCore::revoke(const std::string& credential) {
    std::lock_guard lock(mu_);
    revoked_.insert(credential);
}

void FakeCore::set_instance(std::string instance) {
    std::lock_guard lock(mu_);
    instance_ = std::move(instance);
}

std::vector<FakeCore::Seen> FakeCore::seen() const {
    std::lock_guard lock(mu_);
    return seen_;
}

std::vector<FakeCore::Seen> FakeCore::seen_method(const std::string& method) const {
    std::vector<Seen> out;
    // seen() hands back a copy, so the filtering runs without the lock and moving out of that copy
    // is harmless.
    for (Seen& s : seen())
        if (s.path == "/command" && s.body.is_object() && s.body.value("method", "") == method)
            out.push_back(std::move(s));
    return out;
}

bool FakeCore::wait_method(const std::string& method, int count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The count is checked again after every wakeup; once the fixed 10-second deadline passes, the
    // result is false.
    for (;;) {
        if (static_cast<int>(seen_method(method).size()) >= count) return true;
        std::unique_lock lock(mu_);
        if (cv_.wait_until(lock, until) == std::cv_status::timeout) return false;
    }
}

FakeCore::Answer FakeCore::ok(const Json& result) {
    return Answer{200, Json{{"ok", true}, {"result", result}}.dump()};
}

FakeCore::Answer FakeCore::command(const Json& body, const std::string& auth) {
    // A non-object body gives the method "", which falls through to UNKNOWN_METHOD unless a script
    // was set for "".
    const std::string method = body.is_object() ? body.value("method", "") : "";
    const std::string credential = bearer_of(auth);
    std::function<Answer(const Json&)> script;
    {
        std::lock_guard lock(mu_);
        // The revoked check comes first, so a bearer that is both valid and revoked gets 403 with
        // details.revoked, while an unknown bearer gets 401 with an empty body.
        if (revoked_.count(credential))
            return Answer{403,
                          R"({"error":{"code":"FORBIDDEN","message":"gone","details":{"revoked":true}}})"};
        if (!valid_.count(credential)) return Answer{401, ""};
        // The script is copied under the lock and run after it is released, so a script may call
        // this object's setters without deadlocking on the non-recursive mutex.
        if (auto it = scripts_.find(method); it != scripts_.end()) script = it->second;
    }
    // A scripted answer wins over every built-in method, including the handshake.
    if (script) return script(body);
    // Called outside the lock because handshake() takes the mutex itself.
    if (method == "core.handshake") return handshake(body, credential);
    std::lock_guard lock(mu_);
    if (method == "terminal.list") return ok(terminals_);
    if (method == "bus.query") {
        // The canvas name is the first element of payload.args; a canvas that was never set
        // answers with an empty nodes object.
        const std::string canvas = body["payload"]["args"][0].get<std::string>();
        auto it = canvases_.find(canvas);
        return ok(Json{{"nodes", it == canvases_.end() ? Json::object() : it->second}});
    }
    if (method == "bus.mutate") return ok(Json{{"accepted", true}, {"delivery", "delivered"}});
    if (method == "ui.command.request") return ok(Json{{"done", true}});
    // Any other method gets 400 UNKNOWN_METHOD.
    return Answer{400, R"({"error":{"code":"UNKNOWN_METHOD","message":"no such method"}})"};
}

FakeCore::Answer FakeCore::handshake(const Json& body, const std::string& credential) {
    // A payload without a challenge uses "" as the challenge.
    const std::string challenge = body["payload"].value("challenge", "");
    std::string instance;
    {
        std::lock_guard lock(mu_);
        // The instance is copied under the lock so the proof is computed unlocked; set_instance
        // therefore changes both the reported id and the proof.
        instance = instance_;
    }
    Json result = {
        {"instanceId", instance},
        {"processStart", kProcessStart},
        {"generation", 6},
        {"challengeProof", vesmark_link::expected_proof(credential, challenge, instance, kProcessStart)}};
    return ok(result);
}

}  // namespace testing_support
