// `hook <source> [json]`: one agent event into its session's hook event file.
// Always ends with status 0; a failure is one line on standard error.
#include <optional>
#include <string>

#include "cli/subcommand.h"
#include "hooks/take_event.h"
#include "runtime/event_writer.h"

namespace cli {

static pv::Result<int> run(const Args& args) {
    const std::optional<std::string> json_arg =
        args.size() > 2 ? std::optional<std::string>(args[2]) : std::nullopt;
    pv::Status taken = hooks::take_event(word(args, 2), json_arg);
    if (!taken.ok()) runtime::write_stderr_line("pyrvane hook: " + taken.error().full_text());
    return 0;
}

extern const Subcommand kHook = {.name = "hook", .run = run};

}  // namespace cli
