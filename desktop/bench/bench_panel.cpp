// The panel body drawn offscreen through the render harness: the WAITING tab
// with 50 agents in the inbox, each with a last message of about 1 KB of
// Markdown and a launch of 4 task cards (200 cards in all), then the chat of
// one agent holding 500 messages of about 1 KB, each with a code block.
// Prints the mean time per frame of each over many frames (one picture is
// read back at the end, its cost spread over them). Needs an X display
// (xvfb-run).
#include <chrono>
#include <cstdio>
#include <string>

#include "fixture/harness.h"
#include "ui/panel/panel_body.h"
#include "ui/panel/panel_screens.h"

namespace {

constexpr int kFrames = 200;

std::string kilobyte_message(int n) {
    std::string text = "Message " + std::to_string(n) + ": I changed the **parser** and ran `make test`.\n\n";
    text += "```cpp\nint main() {\n    return run(argc, argv);\n}\n```\n";
    while (text.size() < 1024)
        text += "- a point about the change, with a [link](https://example.com/x) in it\n";
    return text;
}

std::string kilobyte_markdown(int n) {
    std::string text =
        "## Agent " + std::to_string(n) + " finished\n\nI updated **three** files and ran `ctest`:\n";
    while (text.size() < 1024)
        text += "- *passed* the suite in [the log](https://example.com/log) with `--output-on-failure`\n";
    return text;
}

model::Card task_card(int launch, int n) {
    model::Card card;
    card.id = "c" + std::to_string(launch) + "-" + std::to_string(n);
    card.created_at = 1.7e12 - 60'000.0 * n;
    if (n == 0) {
        card.kind = "ask";
        card.state = "waiting";
        card.question = "Which database should the migration use?";
        card.options = std::vector<std::string>{"Postgres", "SQLite", "Keep both"};
    } else if (n == 3) {
        card.kind = "result";
        card.state = "shown";
    } else {
        card.kind = "ask";
        card.state = "answered";
        card.question = "Shall I commit step " + std::to_string(n) + "?";
    }
    return card;
}

// The WAITING tab: 50 waiting agents, 1 KB Markdown last messages, a launch
// of 4 cards per agent.
void waiting_scene(model::Model& m) {
    m.panel = model::View::Inbox;
    for (int i = 0; i < 50; ++i) {
        model::Agent agent;
        agent.id = "w" + std::to_string(i);
        agent.kind = i % 2 ? "codex" : "claude";
        agent.handle = "agent" + std::to_string(i);
        agent.project = "project";
        agent.title = "Task number " + std::to_string(i);
        agent.state = model::AgentState::Waiting;
        agent.state_since = 1.7e12 - 1000.0 * i;
        agent.last_message = kilobyte_markdown(i);
        (i < 20 ? m.inbox.fresh : m.inbox.earlier).push_back(agent.id);
        model::CardLaunch launch;
        launch.id = "l" + std::to_string(i);
        launch.title = "Launch " + std::to_string(i);
        launch.agent_id = agent.id;
        for (int n = 0; n < 4; ++n) launch.cards.push_back(task_card(i, n));
        m.launches.push_back(std::move(launch));
        m.agents.push_back(std::move(agent));
    }
}

void chat_scene(model::Model& m) {
    m.panel = model::View::Agents;
    model::Agent agent;
    agent.id = "a1";
    agent.kind = "claude";
    agent.handle = "bench";
    agent.state = model::AgentState::Working;
    m.agents.push_back(agent);
    m.chat.emplace();
    m.chat->agent_id = "a1";
    m.chat->supported = true;
    for (int i = 0; i < 500; ++i) {
        model::ChatMessage message;
        message.role = i % 2 ? model::Role::Agent : model::Role::User;
        message.text = kilobyte_message(i);
        m.chat->messages.push_back(std::move(message));
    }
}

}  // namespace

int main() {
    auto harness = fixture::Harness::start(1);
    if (!harness.ok()) {
        std::fprintf(stderr, "%s\n", harness.error().full_text().c_str());
        return 1;
    }
    model::Model m;
    m.engine.state = model::EngineHealth::State::Ready;
    model::Inputs inputs;
    model::UiState ui_state;
    std::vector<app::Action> actions;
    const ui::PanelScreens& screens = ui::desktop_panel_screens();
    auto run = [&](int frames) {
        fixture::RenderRequest req;
        req.size = ImVec2(380, 700);
        req.min_frames = frames;
        req.max_frames = frames;
        const auto start = std::chrono::steady_clock::now();
        auto out = (*harness)->render(req, [&](fixture::FrameContext& fc) {
            actions.clear();
            ui::ScreenContext ctx{m,       inputs,    ui_state,
                                  actions, fc.assets, ui::Environment{"/home/u", 1.7e12, false}};
            ui::panel_body(ctx, 380, 700, screens);
        });
        if (!out.ok()) std::fprintf(stderr, "%s\n", out.error().full_text().c_str());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
               frames;
    };
    waiting_scene(m);
    run(6);  // fonts baked, caches warm
    const double waiting = run(kFrames);
    m = model::Model{};
    m.engine.state = model::EngineHealth::State::Ready;
    chat_scene(m);
    run(6);
    const double chat = run(kFrames);
    std::printf(
        "panel frame: waiting tab of 50 agents with 200 cards %.3f ms, chat of 500 1 KB messages %.3f ms (%d "
        "frames)\n",
        waiting, chat, kFrames);
    return 0;
}
