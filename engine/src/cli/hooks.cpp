// `hooks [status|install|uninstall|remove-all]`: the engine's hooks in the
// agents' settings. No word (or "status") prints the status line.
#include <string>

#include "bus/bus_program.h"
#include "cli/subcommand.h"
#include "computer/driver_lifetime.h"
#include "hooks/hook_settings.h"
#include "hooks/remove_all.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    const std::string_view what = word(args, 2);
    // An absent word 2 also reads as status; an empty word 2 given explicitly falls through to the
    // unknown-command error.
    if (args.size() < 2 || what == "status") {
        hooks::print_status();
        return 0;
    }
    if (what == "install") {
        PV_TRY(hooks::install());
    } else if (what == "uninstall") {
        PV_TRY(hooks::uninstall());
    } else if (what == "remove-all") {
        hooks::FolderRemoval removal = hooks::real_folder_removal();
        // remove-all gets two extra release steps, stopping the computer driver and the bus
        // daemon, alongside those of real_folder_removal.
        removal.release_files.push_back(computer::stop_driver_before_removal);
        removal.release_files.push_back([] { bus::stop_daemon(); });
        PV_TRY(hooks::remove_all(hooks::standard_lines(), removal));
    } else {
        // Failures of install, uninstall and remove-all propagate through PV_TRY; only success
        // reaches the exit status 0.
        return pv::Error("unknown hooks command: " + std::string(what));
    }
    return 0;
}

extern const Subcommand kHooks = {.name = "hooks", .run = run};

}  // namespace cli
