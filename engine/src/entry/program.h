// The engine's entry: picks the subcommand by its word, runs it, and turns the
// outcome into the exit status. Errors are reported here and nowhere else.
#pragma once

#include "cli/subcommand.h"

namespace entry {

// Runs the subcommand that the words name. No word runs `agents`.
pv::Result<int> dispatch_subcommand(const cli::Args& args);

// The process entry: 0 on success; an error is written to standard error as
// "Error: " and the error with its causes, and the status is 1.
int program_main(int argc, char** argv);

}  // namespace entry
