/*
 * `--version`: prints the engine version and a line feed, exiting 0.
 */
#include "version.h"

#include <cstdio>

#include "cli/subcommand.h"

namespace cli {

static pv::Result<int> run(const Args&) {
    // A precision bound is needed because the string_view need not end in a null.
    std::printf("%.*s\n", static_cast<int>(kEngineVersion.size()), kEngineVersion.data());
    return 0;
}

extern const Subcommand kVersion = {.name = "--version", .run = run};

}  // namespace cli
