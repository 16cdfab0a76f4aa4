// pv_fake_agent: a stand-in for a coding agent in the scanner's tests. Its
// command line is whatever the test gives (argv[0] "claude" makes it a Claude
// Code process), and it waits until it is killed, or 300 seconds at most, so
// that a test that dies leaves nothing behind for long.
//
// Lines on its standard input (tab-separated words) start processes as its
// children, as an agent starts its hooks and helpers:
//   spawn <program> <argv0> <args...>             starts a child with no input;
//                                                 prints "<<pid:N>>"
//   run <input file> <program> <argv0> <args...>  runs a child with the file as
//                                                 its input, waits; prints "<<ran:S>>"
// When its input ends it goes on waiting.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kLifetimeSeconds = 300;

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; std::getline(in, w, '\t');) words.push_back(w);
    return words;
}

// Forks a child running `program` with `argv`, its input from `input`, and
// returns once the child runs the program (or has failed to).
pid_t start(const std::string& input, const std::string& program, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    int ran[2];
    if (::pipe2(ran, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, STDIN_FILENO);
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(ran[1]);
    // The write end closes with the child's exec.
    char b;
    while (::read(ran[0], &b, 1) < 0 && errno == EINTR) {
    }
    ::close(ran[0]);
    return pid;
}

void answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main() {
    ::alarm(kLifetimeSeconds);
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> w = split_tabs(line);
        if (w.size() >= 3 && w[0] == "spawn") {
            const pid_t pid = start("/dev/null", w[1], {w.begin() + 2, w.end()});
            answer("<<pid:" + std::to_string(pid) + ">>\n");
        } else if (w.size() >= 4 && w[0] == "run") {
            const pid_t pid = start(w[1], w[2], {w.begin() + 3, w.end()});
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
                answer("<<ran:" + std::to_string(WEXITSTATUS(status)) + ">>\n");
            else
                answer("<<ran:failed>>\n");
        }
    }
    for (;;) ::pause();
}
