// The panel's Ask view drawn offscreen through the render harness every
// frame, as the panel draws it while it shows the view: a thread of 50 turns
// with long Markdown answers (about 2 KB each) and 10 task cards whose
// agents have a few messages each. Prints the mean time per frame over many
// frames (one picture is read back at the end, its cost spread over them).
// Needs an X display (xvfb-run).
#include <chrono>
#include <cstdio>
#include <string>

#include "fixture/harness.h"
#include "ui/panel/panel_body.h"
#include "ui/panel/panel_screens.h"

namespace {

constexpr int kFrames = 200;

std::string long_answer(int n) {
    std::string text =
        "## Answer " + std::to_string(n) + "\n\nThe **build** fails because `ctest` runs first.\n\n";
    while (text.size() < 2048)
        text += "- check the [log](https://example.com/log) and run `make test` with *verbose* output\n";
    return text;
}

void thread_scene(model::Model& m) {
    m.panel = model::View::Assistant;
    m.account.signed_in = model::Account{"bench@example.com"};
    for (int i = 0; i < 50; ++i) {
        model::AssistantTurn turn;
        turn.id = static_cast<std::uint64_t>(i + 1);
        turn.question = "Question " + std::to_string(i) + ": why does the upload test fail now and then?";
        turn.answer = long_answer(i);
        if (i % 5 == 4) {
            const std::string id = "a" + std::to_string(i);
            model::Agent agent;
            agent.id = id;
            agent.kind = "claude";
            agent.handle = "agent" + std::to_string(i);
            agent.state = i == 49 ? model::AgentState::Working : model::AgentState::Waiting;
            agent.can_reply = true;
            m.agents.push_back(agent);
            model::TaskLink task;
            task.kind = "claude";
            task.folder = "/home/u/project";
            task.agent_id = id;
            for (int k = 0; k < 4; ++k) {
                model::ChatMessage message;
                message.role = model::Role::Agent;
                message.text =
                    "Step " + std::to_string(k) + ": I changed the **parser** and ran `make test`.";
                task.transcript.push_back(message);
            }
            turn.task = task;
        }
        m.assistant.turns.push_back(std::move(turn));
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
    thread_scene(m);
    model::Inputs inputs;
    model::UiState ui_state;
    ui::AskMemory memory;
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
            ui::ScreenContext ctx{m,
                                  inputs,
                                  ui_state,
                                  actions,
                                  fc.assets,
                                  ui::Environment{"/home/u", 1.7e12, false},
                                  std::nullopt,
                                  &memory};
            ui::panel_body(ctx, 380, 700, screens);
        });
        if (!out.ok()) std::fprintf(stderr, "%s\n", out.error().full_text().c_str());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
               frames;
    };
    run(6);  // fonts baked, caches warm
    const double thread = run(kFrames);
    std::printf("Ask view frame: 50 turns of 2 KB Markdown answers with 10 task cards %.3f ms (%d frames)\n",
                thread, kFrames);
    return 0;
}
