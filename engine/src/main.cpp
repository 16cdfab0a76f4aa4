#include <unistd.h>

#include <cstdio>

#include "entry/program.h"

// Threads a subcommand left running (a background probe, a collector) may
// still be at work: the process ends without running static destructors
// under them, after flushing what was written.
int main(int argc, char** argv) {
    const int status = entry::program_main(argc, argv);
    std::fflush(nullptr);
    _exit(status);
}
