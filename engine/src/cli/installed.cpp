// `installed`: the installed agents report as one compact JSON line.
#include "launch/installed.h"

#include <cstdio>
#include <string>

#include "cli/subcommand.h"

namespace cli {

static pv::Result<int> run(const Args&) {
    const std::string text = launch::installed_report().serialize() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

extern const Subcommand kInstalled = {.name = "installed", .run = run};

}  // namespace cli
