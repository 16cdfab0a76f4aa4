/*
 * `cards-mcp`: runs cards::mcp::main with word 2 (empty when absent) and exits 0 on success.
 */
#include "cards/mcp/process.h"
#include "cli/subcommand.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    PV_TRY(cards::mcp::main(word(args, 2)));
    return 0;
}

extern const Subcommand kCardsMcp = {.name = "cards-mcp", .run = run};

}  // namespace cli
