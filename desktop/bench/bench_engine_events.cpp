// One frame that applies 1,000 queued engine events (a mix of results,
// routines, link, computer and cards events, with no agents) and then a
// 500-agent snapshot set aside by the reader: the time per queued event and
// the frame's total, which runs on the UI thread. Best of a few rounds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "common/json/reader.h"

namespace {

using pv::json::Value;

// Shared between the round loop and QueueEngine: messages are handed out one per try_receive call,
// oldest first, while set_aside is handed over whole by take_pending_events.
struct Queue {
    std::deque<os::EngineMessage> messages;
    std::vector<Value> set_aside;
};

// Engine link that serves engine output from a Queue owned by the caller, which must outlive it
// because only the pointer is kept; writes, restarts and the notification setters succeed and do
// nothing.
class QueueEngine final : public app::EngineLink {
public:
    explicit QueueEngine(Queue* q) : q_(q) {}
    std::optional<os::EngineMessage> try_receive() override {
        if (q_->messages.empty()) return std::nullopt;
        auto m = std::move(q_->messages.front());
        q_->messages.pop_front();
        return m;
    }
    // std::exchange leaves set_aside empty, so a snapshot pushed before an update is handed over
    // once and a later update finds nothing pending.
    std::vector<Value> take_pending_events() override { return std::exchange(q_->set_aside, {}); }
    pv::Status write_line(const Value&) override { return pv::ok(); }
    os::EngineInput input() const override { return {}; }
    pv::Status restart() override { return pv::ok(); }
    void stop() override {}
    void init_agent_summary(std::shared_ptr<os::NotificationSink>, bool, bool) override {}
    void set_notify_flags(bool, bool) override {}

private:
    Queue* q_;
};

// Repaint requests are dropped, so update runs only when the loop below calls it.
class QuietToolkit final : public app::Toolkit {
public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds) override {}
};

// Every opener reports an error, and load_conversations returns an empty list, so each App starts
// with no saved conversations.
class QuietServices final : public app::Services {
public:
    void show_tray_icon(app::WorkerSender) override {}
    void set_hotkeys(app::WorkerSender, std::string, std::string) override {}
    void set_tray_menu(std::vector<app::TrayItem>) override {}
    pv::Status shell_open(const std::string&) override { return pv::Error("no opener"); }
    pv::Status shell_open_path(const std::string&) override { return pv::Error("no opener"); }
    pv::Status reveal_in_explorer(const std::string&) override { return pv::Error("no file manager"); }
    void start_pipe_server(app::WorkerSender) override {}
    bool open_at_login_enabled() override { return false; }
    std::vector<model::Conversation> load_conversations(const std::filesystem::path&) override { return {}; }
    void start_update_check(app::WorkerSender) override {}
    pv::Status restart_into(const std::filesystem::path&) override { return pv::Error("no"); }
};

// A fixture that fails to parse ends the program with exit code 2 before any timing is taken.
Value parse(const std::string& text) {
    auto v = pv::json::parse(text);
    if (!v.ok()) {
        std::fprintf(stderr, "bench_engine_events: bad fixture: %s\n", text.c_str());
        std::exit(2);
    }
    return std::move(*v);
}

// Builds one snapshot line with the given number of agents; states cycle through the four names by
// index, so agent 5 is "waiting", and stateSince is 1.7e12 plus the index. With zero agents the
// text is a snapshot with an empty agents array.
std::string snapshot_text(int agents) {
    std::string text = R"({"type":"snapshot","agents":[)";
    static const char* states[] = {"working", "waiting", "needs_input", "idle"};
    for (int i = 0; i < agents; ++i) {
        // A comma goes before every entry except the first.
        if (i) text += ",";
        std::string n = std::to_string(i);
        text += R"({"id":"agent-)" + n + R"(","kind":"claude","handle":"a)" + n + R"(","pid":)" +
                std::to_string(1000 + i) + R"(,"cwd":"/home/u/project-)" + n + R"(","state":")" +
                states[i % 4] + R"(","stateSince":)" + std::to_string(1.7e12 + i) +
                R"(,"lastMessage":"Done with step )" + n + R"(","promptId":"p-)" + n +
                R"(","route":{"via":"pty","session":"pv-)" + n + R"("},"canReply":true})";
    }
    return text + "]}";
}

// Repeats the eight event kinds in order, so 1,000 events hold 125 of each; none lists agents, so
// only the snapshot fills the model's agents.
std::vector<Value> event_mix(int count) {
    const std::string kinds[] = {
        R"({"type":"replyResult","requestId":"shell-999999","ok":true})",
        R"({"type":"routines","items":[{"id":"r1","name":"Daily"},{"id":"r2","name":"Weekly"}]})",
        R"({"type":"vesmark","vesmark":{"status":"connected","paired":true,"agentCount":2}})",
        R"({"type":"computer","status":"ready","version":"1.0"})",
        R"({"type":"cards","launches":[{"id":"L1","kind":"claude","cwd":"/p","title":"Task",)"
        R"("cards":[{"id":"c1","kind":"ask","state":"waiting","question":"Go?","options":["Yes","No"]}]}]})",
        R"({"type":"cardResult","requestId":"shell-1","cardId":"c1","ok":true})",
        R"({"type":"computerHold","held":false})",
        R"({"type":"phone","paired":false})",
    };
    std::vector<Value> events;
    for (int i = 0; i < count; ++i) events.push_back(parse(kinds[i % std::size(kinds)]));
    return events;
}

}  // namespace

int main() {
    char dir_template[] = "/tmp/pv-bench-events-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(dir_template);
    const int kEvents = 1000;
    const int kAgents = 500;
    const Value snapshot = parse(snapshot_text(kAgents));
    const std::vector<Value> events = event_mix(kEvents);

    // Starts far above any real time so the first round's figures replace it.
    double best_events_ms = 1e18, best_total_ms = 1e18;
    for (int round = 0; round < 5; ++round) {
        Queue queue;
        // A fresh App and Queue each round, so nothing applied in one round is carried into the
        // next.
        app::AppParts parts{
            std::make_unique<QueueEngine>(&queue), std::nullopt,
            std::make_shared<QuietToolkit>(),      std::make_shared<app::SystemClock>(),
            std::make_unique<QuietServices>(),     app::AppFolders{dir / "roaming", dir / "local"}};
        auto a = app::App::create(std::move(parts));
        // The hello event is handled directly, before any queued message, and outside the timing.
        a->handle_engine_event(parse(R"({"type":"hello","protocol":3})"));

        // The events alone, then the whole frame with the snapshot set aside.
        for (const Value& e : events) queue.messages.push_back(e);
        // First update: only the 1,000 queued events, since set_aside is still empty.
        auto start = std::chrono::steady_clock::now();
        a->update();
        double events_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

        // Second update: the same 1,000 events again plus the snapshot, so total_ms covers both.
        for (const Value& e : events) queue.messages.push_back(e);
        queue.set_aside.push_back(snapshot);
        start = std::chrono::steady_clock::now();
        a->update();
        double total_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The model must end with exactly kAgents agents; if not, the program exits with 1 and
        // prints no timing.
        if (a->model.agents.size() != static_cast<std::size_t>(kAgents)) {
            std::fprintf(stderr, "bench_engine_events: the snapshot did not apply\n");
            return 1;
        }
        best_events_ms = std::min(best_events_ms, events_ms);
        best_total_ms = std::min(best_total_ms, total_ms);
    }
    std::filesystem::remove_all(dir);
    // Per event time in microseconds: a best round of 2.0 ms gives 2.0 × 1000 / 1000 = 2.00 us.
    std::printf(
        "engine events: %.2f us per event (1000 queued), frame with 1000 events + %d-agent snapshot %.2f "
        "ms\n",
        best_events_ms * 1000.0 / kEvents, kAgents, best_total_ms);
    return 0;
}
