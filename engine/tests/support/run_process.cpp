/*
 * Runs a child program with stdin, stdout and stderr on pipes. One poll loop feeds the input and
 * collects both outputs, so no pipe fills and deadlocks. child_environment builds the child's
 * environment from this process's own, with extra entries overriding inherited ones by name.
 * run_engine is run_process with the engine binary as argv[0].
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string_view>

extern char** environ;

namespace testing_support {

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> envs;
    // The key keeps the '=', so "PATH=" does not match "PATHX=..."; for example, extra "HOME=/x"
    // drops the inherited "HOME=/root". An entry without '=' keys as empty.
    auto name_of = [](std::string_view e) { return e.substr(0, e.find('=') + 1); };
    for (char** e = environ; *e; ++e) {
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const std::string& x) { return name_of(x) == name_of(*e); });
        if (!replaced) envs.emplace_back(*e);
    }
    // Extra entries are appended after the inherited ones, in their given order.
    for (const auto& e : extra) envs.push_back(e);
    return envs;
}

Ran run_process(const std::vector<std::string>& argv, const std::string& input,
                const std::vector<std::string>& env) {
    // A child that ends before reading its input must not take the test down.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Every pipe end is close-on-exec, so after the dup2 calls only fds 0, 1 and 2 stay open in
    // the executed program; if any pipe cannot be made, a default Ran with status -1 is returned.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
    // The argv and environment arrays are built before fork, so the child only duplicates
    // descriptors and execs.
    const std::vector<std::string> envs = child_environment(env);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // execve takes cargv[0] as a path with no PATH search; if it fails, the child exits with
        // 127.
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Ran ran;
    std::size_t written = 0;
    int in_fd = in[1];
    // Empty input closes stdin at once, so the child reads end-of-file.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int fds_out[2] = {out[0], err[0]};
    std::string* sinks[2] = {&ran.out, &ran.err};
    while (fds_out[0] >= 0 || fds_out[1] >= 0) {
        // poll ignores a slot whose fd is -1, so closed streams and finished stdin drop out
        // without rebuilding the array.
        pollfd fds[3] = {{fds_out[0], POLLIN, 0}, {fds_out[1], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // An error, or 30 s with no stream ready, ends the loop; the remaining ends are then
        // closed and the child is awaited.
        if (poll(fds, 3, 30000) <= 0) break;
        char buf[65536];
        for (int k = 0; k < 2; ++k) {
            if (fds_out[k] < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds_out[k], buf, sizeof buf);
            // End-of-file or a read error closes that stream; the loop ends once both outputs are
            // closed.
            if (n <= 0) {
                close(fds_out[k]);
                fds_out[k] = -1;
            } else {
                sinks[k]->append(buf, static_cast<std::size_t>(n));
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A write error, such as EPIPE from a child that stopped reading, stops the input;
            // otherwise partial writes advance written until everything is sent.
            if (n < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    for (int fd : fds_out)
        if (fd >= 0) close(fd);
    if (in_fd >= 0) close(in_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

Ran run_engine(const std::vector<std::string>& words, const std::string& input,
               const std::vector<std::string>& env) {
    std::vector<std::string> argv{PV_ENGINE_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_process(argv, input, env);
}

}  // namespace testing_support
