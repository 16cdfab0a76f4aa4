// Fake coding agents for the scanner's tests: real processes of the
// pv_fake_agent program with the command line and working folder a test
// chooses, on a pseudo terminal of their own or on none. Each runs detached
// from the test (its parent is the system's reaper, in a session of its
// own), so that agents the machine may run around the test never count as
// its wrappers. All of them are killed when the FakeAgents ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct FakeAgentSpec {
    std::vector<std::string> argv;  // its command line, argv[0] first ("claude", "--session-id", ...)
    std::filesystem::path cwd;      // the folder it runs in
    bool tty = true;                // on a pseudo terminal of its own; else with none
};

class FakeAgents {
public:
    FakeAgents() = default;
    ~FakeAgents();
    FakeAgents(const FakeAgents&) = delete;
    FakeAgents& operator=(const FakeAgents&) = delete;

    // Starts a fake agent and gives its pid once it runs its program; -1
    // when it could not be started.
    pid_t start(const FakeAgentSpec& spec);

    // Asks agent `agent` (started with a terminal) to start another fake
    // agent with `argv` as its child; gives the child's pid, or -1.
    pid_t spawn(pid_t agent, const std::vector<std::string>& argv);

    // Asks agent `agent` to run `program` with `argv` as its child, `input`
    // on its standard input, and waits for it; gives its exit status, or -1.
    int run(pid_t agent, const std::string& program, const std::vector<std::string>& argv,
            const std::string& input);

    // The terminal of an agent started with one ("pts/N").
    std::string tty(pid_t agent) const;

    // Kills one process started here (an agent or a spawned child) and waits
    // until it has gone.
    void kill(pid_t pid);

private:
    struct Started {
        pid_t pid = -1;
        int master = -1;  // the terminal's master side; -1 without one
        std::string tty;  // "pts/N"; empty without one
    };
    const Started* find(pid_t pid) const;
    // Writes a request line to the agent and gives the text between
    // "<<`tag`:" and ">>" in its answer; empty after 10 s without one.
    std::string ask(pid_t agent, const std::string& line, const std::string& tag);

    std::vector<Started> agents_;
    std::vector<pid_t> children_;
    TempDir inputs_;
    int next_input_ = 0;
};

}  // namespace testing_support
