#include "serve/serve.h"

#include <unistd.h>

#include <cstdio>

#include "cli/subcommand.h"

namespace cli {

static pv::Result<int> run(const Args&) {
    serve::run();
    // Worker threads may still run (the input reader waits in a read): end
    // here, after flushing, without running static destructors under them.
    std::fflush(nullptr);
    _exit(0);
}

extern const Subcommand kServe = {.name = "serve", .run = run};

}  // namespace cli
