// `pyrvane-engine attach <name>`: shows a hosted session in this terminal
// (pty/attach.h). A missing name counts as an empty one; further words are
// ignored.
#include "pty/attach.h"

#include "cli/subcommand.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    PV_TRY(pty::attach::run(word(args, 2)));
    return 0;
}

extern const Subcommand kAttach = {.name = "attach", .run = run};

}  // namespace cli
