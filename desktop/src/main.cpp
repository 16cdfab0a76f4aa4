// vesmark-pyrvane: one-shot tasks from the command line, or the desktop.
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_gui.h"
#include "fixture/run.h"
#include "os/shell.h"

int main(int argc, char** argv) {
    // argv is copied whole into args, including the program name.
    std::vector<std::string> args(argv, argv + argc);
    app::EntryTasks tasks{app::run_gui,
                          [](const app::FixtureRequest& request) {
                              return fixture::run(request.json, request.png, request.scale);
                          },
                          os::notifications_allowed};
    auto status = app::desktop_main(args, std::cout, tasks);
    // stdout is flushed before any error goes to stderr, so the task's output comes first; the
    // process exits 1 on error and 0 otherwise.
    std::cout.flush();
    if (!status.ok()) {
        std::cerr << "Error: " << status.error().report() << "\n";
        return 1;
    }
    return 0;
}
