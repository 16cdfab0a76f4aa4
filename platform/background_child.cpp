#include "platform/background_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/child_exec.h"
#include "platform/program_path.h"

extern char** environ;

namespace platform {

namespace {

using child_exec::Fd;
using child_exec::system_error;

// Everything the child needs, prepared before the fork: after it the child
// may only make async-signal-safe calls.
struct Plan {
    const char* path = nullptr;   // file to exec
    char* const* argv = nullptr;  // NULL-terminated
    char* const* envp = nullptr;  // NULL-terminated
    int null_fd = -1;             // /dev/null, for the three standard streams
    int report_fd = -1;           // close-on-exec pipe that carries an exec failure's errno
    unsigned long max_fd = 0;     // highest descriptor to sweep when close_range is missing
};

[[noreturn]] void child_run(const Plan& plan) {
    child_exec::child_default_signals();
    if (::setsid() < 0) child_exec::child_fail(plan.report_fd, errno);
    for (int stream = 0; stream < 3; ++stream)
        if (int err = child_exec::child_place(plan.null_fd, stream))
            child_exec::child_fail(plan.report_fd, err);
    child_exec::child_seal_descriptors(plan.max_fd, plan.report_fd);
    child_exec::child_exec(plan.path, plan.argv, plan.envp, plan.report_fd);
}

}  // namespace

pv::Result<BackgroundChild> BackgroundChild::start(const std::string& program,
                                                   const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    std::string path;
    if (int err = find_program(program, env, path)) return system_error(err);
    for (const auto& arg : args)
        if (child_exec::has_nul(arg)) return system_error(EINVAL);

    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0) return system_error(errno);
    if (int err = child_exec::lift(null_fd)) return system_error(err);
    Fd report_r, report_w;
    if (int err = child_exec::make_pipe(report_r, report_w)) return system_error(err);

    Plan plan;
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.null_fd = null_fd.get();
    plan.report_fd = report_w.get();
    plan.max_fd = child_exec::max_fd();

    const pid_t pid = child_exec::fork_child(child_run, plan);
    if (pid < 0) return system_error(errno);
    null_fd.reset();
    report_w.reset();
    if (int err = child_exec::await_exec(pid, report_r.get())) return system_error(err);

    BackgroundChild child;
    child.pid_ = pid;
    return child;
}

BackgroundChild::BackgroundChild(BackgroundChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

BackgroundChild& BackgroundChild::operator=(BackgroundChild&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

BackgroundChild::~BackgroundChild() { release(); }

void BackgroundChild::release() {
    if (pid_ <= 0) return;
    kill();
    reap();
}

pv::Result<bool> BackgroundChild::ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        int err = errno;
        if (err == ECHILD) pid_ = -1;  // collected elsewhere: no longer ours to signal
        return system_error(err);
    }
    if (got == 0) return false;
    pid_ = -1;
    return true;
}

void BackgroundChild::kill() const {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void BackgroundChild::reap() {
    if (pid_ <= 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void collect_in_background(BackgroundChild child) {
    std::thread([c = std::move(child)]() mutable { c.reap(); }).detach();
}

}  // namespace platform
