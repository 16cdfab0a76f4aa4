// An App for the Ask flow tests: signed in, the engine connected, fake
// backends answering asks, and helpers for turns, agents and picture files.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/assistant/flow.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "common/whole_file.h"
#include "fake_backends.h"
#include "images/picture_files.h"

namespace ask_test {

using namespace std::chrono_literals;

inline model::Agent agent(std::string id, std::string handle, bool can_reply = true) {
    model::Agent a;
    a.id = std::move(id);
    a.kind = "claude";
    a.handle = std::move(handle);
    a.can_reply = can_reply;
    return a;
}

struct Flow {
    app_test::Harness h;
    std::shared_ptr<app_test::FakeBackends> fake = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    Flow() {
        h.backends = fake;
        a = h.make();
        a->model.prefs.computer_use = false;
        a->handle_engine_event(app_test::hello());
        a->update();  // the start-up workers' results, the saved sign-in among them
        a->account_session = os::AccountSession{"token-1", {}, "me@example.com"};
        h.engine->lines.clear();
    }
    model::AssistantModel& m() { return a->model.assistant; }
    // Runs frames until `done` holds; false after 20 s.
    bool frames_until(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Asks with the box text and waits for the ask to end.
    void ask(std::string text) {
        a->inputs.assistant = std::move(text);
        a->apply_action(app::Action::AskAssistant{});
        EXPECT_TRUE(frames_until([&] { return !m().asking; }));
    }
    // A turn with a task sent to the agent.
    model::AssistantTurn& task_turn(std::uint64_t id, const std::string& agent_id) {
        model::AssistantTurn turn;
        turn.id = id;
        turn.question = "q" + std::to_string(id);
        turn.task.emplace();
        turn.task->kind = "claude";
        turn.task->agent_id = agent_id;
        turn.task->sent = true;
        m().turns.push_back(turn);
        return m().turns.back();
    }
    std::vector<std::string> asks_made() {
        std::lock_guard lock(fake->mu);
        std::vector<std::string> out;
        for (const auto& call : fake->asks) out.push_back(call.request.question);
        return out;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(fake->mu);
        return fake->events;
    }
    std::string app_log() {
        auto text = pv::read_whole_file(h.local() / "logs" / "app.log");
        return text.ok() ? *text : std::string();
    }
};

// A small picture file of the given name in `folder`.
inline std::string picture_file(const std::filesystem::path& folder, const std::string& name, int side = 16) {
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    auto bytes = images_test::png(images_test::picture(side, side));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// The line's value without its requestId.
inline pv::json::Value line_json(const std::string& line) {
    auto parsed = pv::json::parse(line);
    EXPECT_TRUE(parsed.ok()) << line;
    return parsed.ok() ? std::move(*parsed) : pv::json::Value();
}

}  // namespace ask_test
