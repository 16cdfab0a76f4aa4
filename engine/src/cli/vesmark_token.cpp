// `vesmark-token`: prints the account token that the serving engine keeps for
// the maker's harness ({"accessToken":...,"expiresAt":...} and a line feed)
// and exits 0; prints nothing and exits 1 when there is no usable token.
#include <cstdio>

#include "cli/subcommand.h"
#include "harness/token_file.h"

namespace cli {

static pv::Result<int> run(const Args&) {
    const auto line = harness::token_command();
    if (!line) return 1;
    std::fwrite(line->data(), 1, line->size(), stdout);
    std::fflush(stdout);
    return 0;
}

extern const Subcommand kVesmarkToken = {.name = "vesmark-token", .run = run};

}  // namespace cli
