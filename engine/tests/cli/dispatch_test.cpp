// The engine's entry: which words run what, and how failures end the process.
#include <gtest/gtest.h>

#include "support/run_process.h"

namespace {

using testing_support::run_engine;

struct Row {
    const char* name;
    std::vector<std::string> words;
    int status;
    const char* out;
    const char* err;
};

const Row kRows[] = {
    {"entry-1.1", {"--version"}, 0, "0.6.16\n", ""},
    {"entry-1.2", {"--version", "extra"}, 0, "0.6.16\n", ""},  // extra words are ignored
    // No aliases, no help, and case matters.
    {"entry-2.1", {"help"}, 1, "", "Error: unknown command: help (try serve, agents, hooks)\n"},
    {"entry-2.2", {"--help"}, 1, "", "Error: unknown command: --help (try serve, agents, hooks)\n"},
    {"entry-2.3", {"-h"}, 1, "", "Error: unknown command: -h (try serve, agents, hooks)\n"},
    {"entry-2.4", {"--Version"}, 1, "", "Error: unknown command: --Version (try serve, agents, hooks)\n"},
    {"entry-2.5", {"--version "}, 1, "", "Error: unknown command: --version  (try serve, agents, hooks)\n"},
};

TEST(Entry, Words) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto ran = run_engine(row.words);
        EXPECT_EQ(ran.status, row.status);
        EXPECT_EQ(ran.out, row.out);
        EXPECT_EQ(ran.err, row.err);
    }
}

}  // namespace
