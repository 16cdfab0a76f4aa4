/*
 * Turns the command-line words into one subcommand run and its outcome into the process exit
 * status, writing any error once to standard error.
 */
#include "entry/program.h"

#include <csignal>
#include <cstdio>

#include "runtime/event_writer.h"

namespace entry {

pv::Result<int> dispatch_subcommand(const cli::Args& args) {
    // With no words the default is `agents`; otherwise the first word names the subcommand, so
    // `serve --x` looks up `serve`.
    std::string_view name = args.empty() ? std::string_view("agents") : std::string_view(args[0]);
    const cli::Subcommand* sub = cli::find(name);
    if (!sub)
        return pv::Error("unknown command: " + std::string(cli::word(args, 1)) +
                         " (try serve, agents, hooks)");
    return sub->run(args);
}

int program_main(int argc, char** argv) {
    // A closed pipe is an error value of the write, never a signal.
    std::signal(SIGPIPE, SIG_IGN);
    cli::Args args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto outcome = dispatch_subcommand(args);
    // Buffered standard output is flushed first, so text the subcommand printed comes out ahead of
    // any error line.
    std::fflush(stdout);
    if (!outcome.ok()) {
        runtime::write_stderr_line("Error: " + outcome.error().report());
        return 1;
    }
    // On success the subcommand's own int becomes the exit status.
    return *outcome;
}

}  // namespace entry
