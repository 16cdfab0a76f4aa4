#include "serve/serve.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "cli/subcommand.h"
#include "runtime/event_writer.h"

namespace cli {

// Worker threads may still run when serve ends (the input reader waits in a
// read): the process ends here, after flushing, without running static
// destructors under them.
[[noreturn]] static void end_process(int status) {
    std::fflush(nullptr);
    _exit(status);
}

static pv::Result<int> run(const Args&) {
    try {
        serve::run();
    } catch (const std::exception& e) {
        runtime::write_stderr_line(std::string("Error: serve failed: ") + e.what());
        end_process(1);
    } catch (...) {
        runtime::write_stderr_line("Error: serve failed");
        end_process(1);
    }
    end_process(0);
}

extern const Subcommand kServe = {.name = "serve", .run = run};

}  // namespace cli
