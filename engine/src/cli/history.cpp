// `history <agent id>`: the chat history of one agent of a fresh scan, as
// pretty JSON ("null" when the agent's kind keeps no history).
#include "model/history.h"

#include <cstdio>
#include <string>

#include "cli/subcommand.h"
#include "history/agent_history.h"
#include "procs/scanner.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    const std::string_view id = word(args, 2);
    procs::Scanner scanner;
    const std::vector<model::Agent> agents = scanner.scan();
    for (const model::Agent& agent : agents) {
        if (agent.id != id) continue;
        const std::string text = model::history_text(history::agent_history(scanner, agent)) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    return pv::Error("no agent " + std::string(id));
}

extern const Subcommand kHistory = {.name = "history", .run = run};

}  // namespace cli
