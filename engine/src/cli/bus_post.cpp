// `bus-post <to> <message file> [<id>]`: posts a message on the maker's bus
// as the person (bus/post_command.h). Started by the bus program's `agent
// run`, never by hand. Exit codes: 0 posted, 3 refused by the bus (4xx), 1
// for any other failure.
#include "bus/post_command.h"
#include "cli/subcommand.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    return bus::post_command(word(args, 2), std::string(word(args, 3)), word(args, 4));
}

extern const Subcommand kBusPost = {.name = "bus-post", .run = run};

}  // namespace cli
