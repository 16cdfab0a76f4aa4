// The panel body drawn offscreen through the render harness: the chat of
// one agent holding 500 messages of about 1 KB, each with a code block.
// Prints the mean time per frame over many frames (one picture is read back
// at the end, its cost spread over them). Needs an X display (xvfb-run).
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

}  // namespace

int main() {
    auto harness = fixture::Harness::start(1);
    if (!harness.ok()) {
        std::fprintf(stderr, "%s\n", harness.error().full_text().c_str());
        return 1;
    }
    model::Model m;
    m.engine.state = model::EngineHealth::State::Ready;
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
    model::Inputs inputs;
    model::UiState ui_state;
    std::vector<app::Action> actions;
    const ui::PanelScreens& screens = ui::landed_panel_screens();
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
    run(6);  // fonts baked, caches warm
    const double chat = run(kFrames);
    std::printf("panel frame: chat of 500 1 KB messages %.3f ms (%d frames)\n", chat, kFrames);
    return 0;
}
