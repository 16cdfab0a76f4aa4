// `pyrvane-engine pty-host <name>`: hosts one terminal session (pty/host.h).
// A missing name counts as an empty one; further words are ignored.
#include <unistd.h>

#include <csignal>

#include "cli/subcommand.h"
#include "pty/host.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    // A session of its own, so that the host outlives the engine that started
    // it and no terminal's hang-up reaches it. A process that leads its group
    // already cannot; it is out of the starter's group all the same.
    (void)::setsid();
    // The program's end is waited for: a SIGCHLD ignored by whoever started
    // us (and inherited through exec) would have it collected unseen.
    std::signal(SIGCHLD, SIG_DFL);
    PV_TRY(pty::host::run(word(args, 2)));
    return 0;
}

extern const Subcommand kPtyHost = {.name = "pty-host", .run = run};

}  // namespace cli
