/*
 * Starts a child with three pipes and reads its two output pipes with deadlines. pump() polls both
 * streams and appends what arrives to per-stream buffers. read_line, read_rest and wait_exit each
 * call pump repeatedly until their deadline, which ms_left turns into a poll timeout. Buffered
 * lines are served before polling again. The destructor kills and reaps a child that has not been
 * reaped.
 */
#include "support/live_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string_view>

#include "support/run_process.h"

extern char** environ;

namespace testing_support {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Clamps the time left at 0 because a negative poll timeout would wait forever.
int ms_left(steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<milliseconds>(until - steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

LiveProcess::LiveProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // With SIGPIPE ignored, writing to a child that closed its input fails with an error, and
    // write() returns false instead of the test process dying.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], outp[2], errp[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd program; dup2's copies do not carry the
    // flag, so 0, 1 and 2 survive. If any pipe fails, pid_ stays -1 and started() is false.
    if (pipe2(in, O_CLOEXEC) || pipe2(outp, O_CLOEXEC) || pipe2(errp, O_CLOEXEC)) return;
    // The argument and environment arrays are built before fork, so the child only calls dup2,
    // execve and _exit.
    const std::vector<std::string> envs = child_environment(env);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        // execve does no PATH search, so argv[0] must be a path; if exec fails, the child exits
        // with 127.
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // The parent closes the child's ends so that reads see end of file once the child exits, and
    // close_input gives the child end of input.
    close(in[0]);
    close(outp[1]);
    close(errp[1]);
    in_ = in[1];
    fds_[out] = outp[0];
    fds_[err] = errp[0];
}

LiveProcess::~LiveProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_input();
    close_output(out);
    close_output(err);
}

bool LiveProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(in_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void LiveProcess::close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void LiveProcess::close_output(Stream s) {
    if (fds_[s] >= 0) close(fds_[s]);
    fds_[s] = -1;
}

bool LiveProcess::pump(int ms) {
    // poll ignores a negative descriptor, so a closed stream is skipped.
    pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    int r = poll(p, 2, ms);
    // An interrupted poll counts as progress so callers try again; any other error stops them.
    if (r < 0) return errno == EINTR;
    char chunk[65536];
    for (int k = 0; k < 2; ++k) {
        if (fds_[k] < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds_[k], chunk, sizeof chunk);
        // End of file or an error closes that stream; its buffered data stays in place.
        if (n <= 0) {
            close(fds_[k]);
            fds_[k] = -1;
        } else {
            buf_[k].append(chunk, static_cast<std::size_t>(n));
        }
    }
    return true;
}

std::optional<std::string> LiveProcess::read_line(Stream s, milliseconds within) {
    auto until = steady_clock::now() + within;
    for (;;) {
        auto lf = buf_[s].find('\n');
        // A line already buffered is returned before polling, including lines pumped while reading
        // the other stream.
        if (lf != std::string::npos) {
            std::string line = buf_[s].substr(0, lf);
            buf_[s].erase(0, lf + 1);
            return line;
        }
        // A final partial line without a line feed stays in the buffer; read_rest can collect it.
        if (fds_[s] < 0) return std::nullopt;
        int left = ms_left(until);
        if (left == 0) return std::nullopt;
        if (!pump(left)) return std::nullopt;
    }
}

std::string LiveProcess::read_rest(Stream s, milliseconds within) {
    auto until = steady_clock::now() + within;
    while (fds_[s] >= 0) {
        int left = ms_left(until);
        if (left == 0) break;
        if (!pump(left)) break;
    }
    std::string rest = std::move(buf_[s]);
    // Cleared because a moved-from string is left in an unspecified state.
    buf_[s].clear();
    return rest;
}

std::optional<int> LiveProcess::wait_exit(milliseconds within) {
    if (pid_ <= 0 || reaped_) return std::nullopt;
    auto until = steady_clock::now() + within;
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop check the deadline between tries.
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // Death by a signal records that signal and returns -1.
            if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (ms_left(until) == 0) return std::nullopt;
        // Keep the pipes drained so the child never blocks on a full one.
        if (!pump(20)) usleep(20000);
    }
}

std::vector<std::string> engine_argv(const std::vector<std::string>& words) {
    // PV_ENGINE_BIN supplies the engine's path as argv[0], which execve needs.
    std::vector<std::string> argv{PV_ENGINE_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

}  // namespace testing_support
