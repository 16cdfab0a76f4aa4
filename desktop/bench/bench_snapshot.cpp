// Times Agent::collect_valid over a parsed snapshot event of 500 agents, each
// with every key the engine writes and an open choice question (two
// questions of three options). This runs on the UI thread inside a frame.
#include <chrono>
#include <cstdio>
#include <string>

#include "common/json/reader.h"
#include "model/agents/agent.h"

namespace {

// 500 agents make up the one snapshot, and the timed loop reads it 200 times.
constexpr int kAgents = 500;
constexpr int kRuns = 200;

// One agent object as JSON text. The index goes into the id, handle, tty, folder, project,
// session, prompt and tmux fields, and the pid is 10000 plus the index, so no two agents are
// alike. Each agent carries two choice questions of three options, some options with descriptions.
std::string agent_json(int i) {
    std::string n = std::to_string(i);
    return R"({"id": "agent-)" + n + R"(", "kind": "claude", "handle": "web-)" + n + R"(", "pid": )" +
           std::to_string(10000 + i) + R"(, "startTime": 1700000000, "tty": "pts/)" + n +
           R"(", "cwd": "/home/me/src/project-)" + n + R"(", "project": "project-)" + n +
           R"(", "title": "Refactor the request parser and add tests", "sessionId": "5b1c7e2a-)" + n +
           R"(", "state": "needs_input", "stateSince": 1700000000123.5,)"
           R"( "lastMessage": "I have updated the parser. Shall I run the whole test suite now?",)"
           R"( "question": "Which tests should I run?", "questionKind": "choice", "questionDetail": null,)"
           R"( "promptId": "prompt-)" +
           n +
           R"(", "choices": {"questions": [)"
           R"({"question": "Which tests should I run?", "header": "Tests", "multiSelect": false, "options": [)"
           R"({"label": "All", "description": "The whole suite"}, {"label": "Parser only"},)"
           R"( {"label": "None", "description": "Skip the tests"}]},)"
           R"( {"question": "Commit afterwards?", "header": "Commit", "multiSelect": true, "options": [)"
           R"({"label": "Yes"}, {"label": "No"}, {"label": "Amend", "description": "Into the last commit"}]}]},)"
           R"( "busId": null, "sessionMatch": "exact", "source": "hook", "live": true,)"
           R"( "host": {"app": "kitty", "pid": 900, "bundlePath": "/usr/bin/kitty", "canvas": null, "node": null},)"
           R"( "tmux": {"socket": "/tmp/tmux-1000/default", "target": "work:)" +
           n + R"(.0", "paneId": "%)" + n +
           R"("}, "canReply": true, "route": {"via": "tmux", "session": null, "pane": "%)" + n +
           R"("}, "stateSource": "hook"})";
}

}  // namespace

int main() {
    // Agents are joined with ", " inside the snapshot event's "agents" array.
    std::string text = R"({"type": "snapshot", "agents": [)";
    for (int i = 0; i < kAgents; ++i) {
        if (i) text += ", ";
        text += agent_json(i);
    }
    text += "]}";
    // The text is parsed once, before timing starts, so only reading the agents out of the parsed
    // tree is measured.
    auto event = pv::json::parse(text);
    if (!event.ok()) {
        std::fprintf(stderr, "bench_snapshot: %s\n", event.error().message.c_str());
        return 1;
    }

    std::size_t kept = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run)
        kept += model::Agent::collect_valid(event->find_last("agents")).size();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // The mean per run; for example, 300 ms over the 200 runs prints 1.500 ms.
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / kRuns;
    std::printf("snapshot: %d agents with choices, %d runs, %.3f ms/run (%zu agents read)\n", kAgents, kRuns,
                ms, kept);
    // Exits 0 only when every run kept every agent: 500 times 200 is 100000 in all. An agent
    // rejected even once makes the run fail, so a reader that starts dropping these agents shows
    // up here rather than passing as a faster time.
    return kept == static_cast<std::size_t>(kAgents) * kRuns ? 0 : 1;
}
