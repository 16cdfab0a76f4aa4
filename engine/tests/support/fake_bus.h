// The maker's bus program as the tests see it: the pv_fake_bus program
// (tests/helpers/fake_bus.cpp) with its state folder, and a loopback HTTP
// server that answers POST /v1/messages for `bus-post`.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

// One fake bus: its program and its state folder (FAKE_BUS_DIR). Going out of
// scope runs `stop`, so no daemon of a test outlives it.
class FakeBus {
public:
    FakeBus();
    ~FakeBus();
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    const std::filesystem::path& dir() const { return state_.path(); }
    // The program: pv_fake_bus, or the copy made by copy_as.
    const std::filesystem::path& program() const { return program_; }
    // Copies the program to `file` (executable) and uses that copy.
    void copy_as(const std::filesystem::path& file);

    // Writes (or, with nothing, removes) one of its control files.
    void set(const std::string& name, const std::string& text) const;
    void unset(const std::string& name) const;

    // Every call so far, each the arguments joined by tabs.
    std::vector<std::string> calls() const;
    // Waits until a call equal to `line` was logged; false at the deadline.
    bool wait_for_call(const std::string& line, std::chrono::milliseconds within) const;

    // "FAKE_BUS_DIR=<dir>", for a child's environment.
    std::string env_entry() const { return "FAKE_BUS_DIR=" + dir().string(); }

private:
    TempDir state_;
    std::filesystem::path program_;
};

// POST /v1/messages on 127.0.0.1: records each request and answers with
// `status` and `answer`.
class FakeMessages {
public:
    struct Seen {
        std::string method, path, authorization, content_type, body;
    };

    FakeMessages();
    ~FakeMessages();
    FakeMessages(const FakeMessages&) = delete;
    FakeMessages& operator=(const FakeMessages&) = delete;

    // "http://127.0.0.1:<port>" followed by `tail`.
    std::string address(const std::string& tail = "") const;
    void answer_with(int status, std::string body);
    std::vector<Seen> seen() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    int status_ = 200;                         // guarded by mu_
    std::string answer_ = "{\"id\":\"m-1\"}";  // guarded by mu_
    std::vector<Seen> seen_;                   // guarded by mu_
};

}  // namespace testing_support
