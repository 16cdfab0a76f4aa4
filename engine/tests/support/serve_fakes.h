// Doubles for the request server's tests: a clock that tests set (safe from
// any thread), an event catcher that worker threads write into, and a
// delivery body that records what it is asked to type and can be held,
// made to throw, told which prompts are open and what its screen does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "computer/route_text.h"
#include "runtime/clock.h"
#include "runtime/event_writer.h"
#include "serve/delivery_worker.h"
#include "serve/engine_services.h"

namespace testing_support {

inline constexpr std::chrono::seconds kWaitLimit{10};  // generous: the suite runs in parallel

class FakeClock final : public runtime::Clock {
public:
    time_point now() const override { return time_point(std::chrono::nanoseconds(t_.load())); }
    std::uint64_t unix_millis() const override { return wall_.load(); }
    void advance(std::chrono::milliseconds d) {
        t_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        wall_ += static_cast<std::uint64_t>(d.count());
    }

private:
    std::atomic<std::int64_t> t_{
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(1000)).count()};
    std::atomic<std::uint64_t> wall_{1767323045000};
};

// Collects lines (events as compact JSON, or log lines) from any thread.
class Catcher {
public:
    // Notifies under the lock: once a waiter has seen the line, the writer
    // no longer touches the catcher, so a test may end right away.
    void add(std::string line) {
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(line));
        cv_.notify_all();
    }
    void event(const runtime::EngineEvent& e) { add(pv::json::compact(e)); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    // Waits until at least n lines came; false when the wait limit passed.
    bool wait_count(std::size_t n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return lines_.size() >= n; });
    }
    // Waits for a line that holds `part`.
    bool wait_for(const std::string& part) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, kWaitLimit, [&] {
            for (const auto& l : lines_)
                if (l.find(part) != std::string::npos) return true;
            return false;
        });
    }
    void clear() {
        std::lock_guard lock(mu_);
        lines_.clear();
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// A short text for a delivery: the text itself, "keys:1,3,<Tab>,1@p1",
// "<focus>", "send:text#key".
inline std::string what_of(const serve::Delivery& d) {
    struct V {
        std::string operator()(const serve::Delivery::Text& t) const { return t.text; }
        std::string operator()(const serve::Delivery::Keys& k) const {
            std::string s = "keys:";
            for (std::size_t i = 0; i < k.keys.size(); ++i) {
                if (i) s += ",";
                switch (k.keys[i].kind) {
                    case model::Key::Kind::Escape: s += "<Esc>"; break;
                    case model::Key::Kind::Tab: s += "<Tab>"; break;
                    case model::Key::Kind::Char:
                        if (k.keys[i].ch < 0x80)
                            s += static_cast<char>(k.keys[i].ch);
                        else
                            s += "U+" + std::to_string(static_cast<unsigned>(k.keys[i].ch));
                        break;
                }
            }
            if (k.prompt_id) s += "@" + *k.prompt_id;
            return s;
        }
        std::string operator()(const serve::Delivery::Focus&) const { return "<focus>"; }
        std::string operator()(const serve::Delivery::Send& s) const {
            return "send:" + s.text + "#" + s.key;
        }
    };
    return std::visit(V{}, d.v);
}

// What the fake bodies of one test share.
struct BodyLog {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> delivered;                 // deliver() calls, in order: what_of
    std::vector<std::string> checked;                   // check_terminal() calls: agent id
    std::vector<std::chrono::milliseconds> limits;      // check_terminal() limits
    std::set<std::string> open_prompts;                 // prompt ids still open
    std::set<std::string> hold;                         // texts whose deliver() waits for release()
    std::set<std::string> in_delivery;                  // texts in deliver() now
    std::string throw_on;                               // a text whose deliver() throws
    std::map<std::string, int> active_by_route;         // deliveries in progress per route
    int most_on_one_route = 0;                          // the most at once on any one route
    int bodies_alive = 0;                               // FakeBody objects that exist
    std::function<void(const model::Agent&)> on_check;  // runs inside check_terminal()
    // The screen waits around answers: what settled_screen() gives (none: a
    // route whose screen can't be read), what screen_moved() answers, what
    // runs inside settled_screen() and after each deliver(), and every call
    // of the three in order: "settle", what_of for deliver, "moved:<before>".
    std::optional<std::string> screen;
    bool screen_moves = true;
    std::function<void()> on_settle;
    std::function<void()> after_deliver;
    std::vector<std::string> steps;

    void release(const std::string& text) {
        std::lock_guard lock(mu);
        hold.erase(text);
        cv.notify_all();
    }
    template <class Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kWaitLimit, [&] { return pred(); });
    }
};

class FakeBody final : public serve::DeliveryBody {
public:
    explicit FakeBody(std::shared_ptr<BodyLog> log) : log_(std::move(log)) {
        std::lock_guard lock(log_->mu);
        ++log_->bodies_alive;
    }
    ~FakeBody() override {
        std::lock_guard lock(log_->mu);
        --log_->bodies_alive;
        log_->cv.notify_all();
    }

    std::optional<serve::DeliveryOutcome> check_terminal(const model::Agent& agent,
                                                         std::chrono::milliseconds limit) override {
        {
            std::lock_guard lock(log_->mu);
            log_->checked.push_back(agent.id);
            log_->limits.push_back(limit);
        }
        if (log_->on_check) log_->on_check(agent);
        return std::nullopt;
    }

    bool prompt_still_open(const model::Agent&, const std::string& prompt_id) override {
        std::lock_guard lock(log_->mu);
        return log_->open_prompts.contains(prompt_id);
    }

    serve::DeliveryOutcome deliver(const model::Agent& agent, const serve::Delivery& delivery,
                                   runtime::Clock::time_point) override {
        const std::string what = what_of(delivery);
        const std::string route = computer::route_text(agent);
        std::unique_lock lock(log_->mu);
        log_->delivered.push_back(what);
        log_->in_delivery.insert(what);
        int now_on_route = ++log_->active_by_route[route];
        log_->most_on_one_route = std::max(log_->most_on_one_route, now_on_route);
        log_->cv.notify_all();
        log_->cv.wait_for(lock, kWaitLimit, [&] { return !log_->hold.contains(what); });
        --log_->active_by_route[route];
        log_->in_delivery.erase(what);
        log_->cv.notify_all();
        if (what == log_->throw_on) throw std::runtime_error("the fake body broke");
        log_->steps.push_back(what);
        if (log_->after_deliver) {
            lock.unlock();
            log_->after_deliver();
        }
        return serve::DeliveryOutcome::done();
    }

    std::optional<std::string> settled_screen(const model::Agent&) override {
        {
            std::lock_guard lock(log_->mu);
            log_->steps.push_back("settle");
        }
        if (log_->on_settle) log_->on_settle();
        std::lock_guard lock(log_->mu);
        return log_->screen;
    }

    bool screen_moved(const model::Agent&, const std::string& before) override {
        std::lock_guard lock(log_->mu);
        log_->steps.push_back("moved:" + before);
        return log_->screen_moves;
    }

private:
    std::shared_ptr<BodyLog> log_;
};

// A service table for tests that reach none of the services on purpose: each
// one that answers fails with "<name>: not part of this test", the cards with
// "Cards aren't available.", and the others do nothing. A test sets the
// members it is about.
inline serve::EngineServices idle_services() {
    auto unused = [](const char* name) { return pv::Error(std::string(name) + ": not part of this test"); };
    return serve::EngineServices{
        .launch_task = [=](const model::requests::Launch&, const std::optional<std::string>&,
                           runtime::Clock::time_point) -> pv::Result<serve::LaunchStarted> {
            return unused("launch");
        },
        .read_toolkit = [] { return std::optional<std::string>(); },
        .refresh_toolkit = [=]() -> pv::Result<std::string> { return unused("toolkit"); },
        .fetch_models = [=](model::AgentKind) -> pv::Result<std::vector<runtime::EngineEvent>> {
            return unused("models");
        },
        .harness_status =
            [] {
                return runtime::EngineEvent::object({{"status", "missing"}});
            },
        .ensure_harness = [=]() -> pv::Status { return unused("harness"); },
        .installed_report = [] { return runtime::EngineEvent::object(); },
        .prepare_bus = [=]() -> pv::Status { return unused("bus"); },
        .write_token_file = [](std::optional<std::pair<std::string, std::uint64_t>>) {},
        .answer_card = [](const std::string&, std::int64_t, const model::CardAnswer&) -> pv::Status {
            return pv::Error(std::string(serve::kNoCardsText));
        },
        .tmux_attach = [=](const model::Agent&) -> pv::Status { return unused("tmux attach"); },
        .focus_agent = [=](const model::Agent&) -> pv::Status { return unused("focus"); },
        .computer_status_event =
            [](std::string_view status, const std::optional<std::string>& message) {
                runtime::EngineEvent e = runtime::EngineEvent::object();
                e["type"] = "computer";
                e["status"] = std::string(status);
                e["message"] = message ? runtime::EngineEvent(*message) : runtime::EngineEvent();
                return e;
            },
        .prepare_computer = [](std::uint64_t, bool, bool) {},
        .run_launcher = [=](const launch::LaunchTask&) -> pv::Result<launch::LaunchOutcome> {
            return unused("routine launch");
        },
    };
}

}  // namespace testing_support
