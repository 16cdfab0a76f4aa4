// Runs a program for a test and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct Ran {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv (no shell) with the given text on standard input and the extra
// environment entries ("NAME=value") added to the test's own.
// This process's environment with `extra` ("NAME=value" entries) in it: an
// extra entry replaces an inherited one of the same name.
std::vector<std::string> child_environment(const std::vector<std::string>& extra);

Ran run_process(const std::vector<std::string>& argv, const std::string& input = "",
                const std::vector<std::string>& env = {});

// Runs the engine program built with the tests.
Ran run_engine(const std::vector<std::string>& words, const std::string& input = "",
               const std::vector<std::string>& env = {});

}  // namespace testing_support
