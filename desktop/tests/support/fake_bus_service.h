// A service on the session bus for tests, served on a thread of its own over
// the program's session-bus layer: it takes a name, answers the methods it is
// given at one object, and records every call it answered.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/session_bus.h"

namespace desktop_test {

class FakeBusService {
public:
    FakeBusService(std::string name, std::string path, std::string interface,
                   std::map<std::string, platform::bus::Handler> methods)
        : thread_([this, name, path, interface, methods = std::move(methods)]() mutable {
              run(name, path, interface, std::move(methods));
          }) {
        auto ready = ready_.get_future();
        if (ready.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            ADD_FAILURE() << "the fake service " << name << " did not start";
        else
            status_ = ready.get();
    }
    ~FakeBusService() {
        stop_ = true;
        thread_.join();
    }

    // Empty when the service runs; else why it does not.
    const std::string& status() const { return status_; }

    std::vector<platform::bus::Incoming> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }

private:
    void run(const std::string& name, const std::string& path, const std::string& interface,
             std::map<std::string, platform::bus::Handler> methods) {
        namespace bus = platform::bus;
        auto deadline = bus::Clock::now() + std::chrono::seconds(10);
        auto session = bus::SessionBus::connect(deadline);
        if (!session.ok()) return ready_.set_value(session.error().full_text());
        for (auto& [member, handler] : methods) {
            handler = [this, inner = std::move(handler)](const bus::Incoming& in) {
                {
                    std::lock_guard lock(mu_);
                    calls_.push_back(in);
                }
                return inner(in);
            };
        }
        if (auto served = session->serve(path, interface, std::move(methods)); !served.ok())
            return ready_.set_value(served.error().full_text());
        if (auto named = session->request_name(name, deadline); !named.ok())
            return ready_.set_value(named.error().full_text());
        ready_.set_value("");
        while (!stop_) {
            if (!session->process(bus::Clock::now() + std::chrono::milliseconds(20)).ok()) return;
        }
    }

    mutable std::mutex mu_;
    std::vector<platform::bus::Incoming> calls_;  // guarded by mu_
    std::promise<std::string> ready_;
    std::string status_ = "not started";
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace desktop_test
