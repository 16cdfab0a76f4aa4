// `agents` (also the engine run without a word): one scan, printed as a
// pretty JSON array of the agent records ("[]" when there is none).
#include <cstdio>
#include <string>

#include "cli/subcommand.h"
#include "model/agent.h"
#include "procs/scanner.h"

namespace cli {

static pv::Result<int> run(const Args&) {
    procs::Scanner scanner;
    const std::string text = model::Agent::serialize_list_pretty(scanner.scan()) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

extern const Subcommand kAgents = {.name = "agents", .run = run};

}  // namespace cli
