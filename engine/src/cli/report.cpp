// `report`: the diagnostic report, uploaded or saved (report/run.h).
#include "cli/subcommand.h"
#include "report/run.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    PV_TRY(report::run(args));
    return 0;
}

extern const Subcommand kReport = {.name = "report", .run = run};

}  // namespace cli
