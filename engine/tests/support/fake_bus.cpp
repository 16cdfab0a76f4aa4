/*
 * Test doubles for the bus. FakeBus keeps the helper program's path and a temporary state folder,
 * writes control files there and reads calls.log, which wait_for_call rereads every 20 ms.
 * FakeMessages serves POST /v1/messages on a loopback port from its own thread, recording each
 * request and answering with what answer_with last set, both under one mutex.
 */
#include "support/fake_bus.h"

#include <fstream>
#include <sstream>

#include "support/run_process.h"

namespace testing_support {

namespace fs = std::filesystem;

FakeBus::FakeBus() : program_(PV_FAKE_BUS_BIN) {}

// Runs stop with FAKE_BUS_DIR set to the state folder, through the copy if copy_as made one.
FakeBus::~FakeBus() { run_process({program_.string(), "stop"}, "", {env_entry()}); }

void FakeBus::copy_as(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Overwrites any existing file, then adds owner read, write and execute so the copy can run.
    fs::copy_file(PV_FAKE_BUS_BIN, file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    program_ = file;
}

void FakeBus::set(const std::string& name, const std::string& text) const {
    // Truncation makes each set replace the whole file.
    std::ofstream out(dir() / name, std::ios::binary | std::ios::trunc);
    out << text;
}

void FakeBus::unset(const std::string& name) const {
    // A missing file is not an error.
    std::error_code ignored;
    fs::remove(dir() / name, ignored);
}

std::vector<std::string> FakeBus::calls() const {
    // A log not yet written gives an empty list.
    std::ifstream in(dir() / "calls.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The log is read before each deadline test, so it is checked at least once even when within is
// zero.
bool FakeBus::wait_for_call(const std::string& line, std::chrono::milliseconds within) const {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        for (const std::string& call : calls())
            if (call == line) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FakeMessages::FakeMessages() {
    server_.Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
        // The lock keeps a request from reading status_ and answer_ while answer_with changes
        // them.
        std::lock_guard lock(mu_);
        seen_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                         req.get_header_value("Content-Type"), req.body});
        res.status = status_;
        res.set_content(answer_, "application/json");
    });
    // Binding before the thread starts makes port_ known at once; the loop then waits up to 5000 ×
    // 1 ms for the server to run.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeMessages::~FakeMessages() {
    // stop must come before join, since listen_after_bind returns only once the server is stopped.
    server_.stop();
    thread_.join();
}

std::string FakeMessages::address(const std::string& tail) const {
    return "http://127.0.0.1:" + std::to_string(port_) + tail;
}

void FakeMessages::answer_with(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    answer_ = std::move(body);
}

std::vector<FakeMessages::Seen> FakeMessages::seen() const {
    // Returns a copy, so the caller reads it without holding the lock.
    std::lock_guard lock(mu_);
    return seen_;
}

}  // namespace testing_support
