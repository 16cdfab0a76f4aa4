// [SECTION] the plan: everything the child needs, made before the fork
// [SECTION] the child between fork and exec
// [SECTION] start
#include "platform/child_starter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/child_exec.h"
#include "platform/program_path.h"

extern char** environ;

namespace platform {

namespace {

using child_exec::has_nul;
using child_exec::system_error;

// [SECTION] the plan: everything the child needs, made before the fork

// After the fork the child may only read this: no allocation, no locks.
struct Plan {
    const char* path = nullptr;           // file to exec
    char* const* argv = nullptr;          // NULL-terminated
    char* const* envp = nullptr;          // NULL-terminated
    const char* cwd = nullptr;            // nullptr keeps the working folder
    int streams[3] = {-1, -1, -1};        // descriptors to place as 0, 1 and 2; -1 leaves ours
    bool take_terminal = false;           // make streams[0] the controlling terminal
    ChildGroup group = ChildGroup::ours;  // taken by the program, or by the intermediate when detached
    bool detached = false;                // through an intermediate that exits at once
    bool watched = false;                 // through a watcher that stays (run_watcher)
    bool dies_with_us = false;            // the parent-death signal set in the program itself
    pid_t parent = -1;                    // our process, which the watcher checks it still has
    const int* keep = nullptr;            // descriptors to pass on as they are
    std::size_t keep_count = 0;           // how many `keep` holds
    sigset_t mask{};                      // the program's signal mask
    int report_fd = -1;                   // close-on-exec pipe that carries a failure's errno
    unsigned long max_fd = 0;             // highest descriptor to sweep when close_range is missing
};

// Our environment with the requested changes applied in order, as
// "NAME=value" entries. Returns 0 or EINVAL for a name or value that cannot be
// passed on.
int build_env(const std::vector<EnvChange>& changes, std::vector<std::string>& out) {
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    for (const auto& change : changes) {
        if (change.name.empty() || change.name.find('=') != std::string::npos || has_nul(change.name))
            return EINVAL;
        if (change.value && has_nul(*change.value)) return EINVAL;
        std::string prefix = change.name + "=";
        std::erase_if(out, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (change.value) out.push_back(prefix + *change.value);
    }
    return 0;
}

// Options that cannot go together, and texts that cannot be passed on.
// Returns 0 or an errno.
int check(const ChildOptions& o) {
    const bool terminal = o.streams == ChildStreams::terminal;
    if (terminal && (o.group != ChildGroup::session || o.detached)) return EINVAL;
    if (o.watched && (o.detached || terminal || o.group == ChildGroup::ours)) return EINVAL;
    if (o.dies_with_us && (o.detached || o.watched)) return EINVAL;
    for (int fd : o.inherited_fds) {
        if (fd < child_exec::kFirstFreeFd) return EINVAL;
        if (::fcntl(fd, F_GETFD) < 0) return EBADF;
    }
    if (o.streams == ChildStreams::duplex && o.error_fd != -1) {
        if (o.error_fd < 0) return EINVAL;
        if (::fcntl(o.error_fd, F_GETFD) < 0) return EBADF;
    }
    if (o.streams == ChildStreams::files) {
        if (o.output_fd < 0 || o.error_fd < 0) return EINVAL;
        if (::fcntl(o.output_fd, F_GETFD) < 0 || ::fcntl(o.error_fd, F_GETFD) < 0) return EBADF;
    }
    for (int sig : o.blocked_signals)
        if (sig <= 0 || sig >= NSIG) return EINVAL;
    for (const auto& arg : o.args)
        if (has_nul(arg)) return EINVAL;
    if (has_nul(o.cwd.native())) return EINVAL;
    return 0;
}

// The file to exec. Returns 0 or the errno exec would give.
int resolve(const ChildOptions& o, const std::vector<std::string>& env, std::string& path) {
    if (o.lookup == ChildLookup::path) return find_program(o.program, env, path);
    if (o.program.empty()) return ENOENT;
    if (has_nul(o.program)) return EINVAL;
    path = o.program;
    return 0;
}

// [SECTION] the child between fork and exec

// The new group or session. Returns 0 or an errno.
int take_group(ChildGroup group) {
    if (group == ChildGroup::group && ::setpgid(0, 0) != 0) return errno;
    if (group == ChildGroup::session && ::setsid() < 0) return errno;
    return 0;
}

// Closes every descriptor the watcher has: it holds none of ours and none of
// the program's streams, so those close with the program alone.
void watcher_close_all(unsigned long max_fd) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 0u, ~0u, 0u) == 0) return;
#endif
    for (unsigned long fd = 0; fd <= max_fd; ++fd) ::close(static_cast<int>(fd));
}

// The watcher of a watched program (see child_starter.h): it leads the
// program's group, starts the program in it, then waits for either the
// program's end, whose exit code it passes on, or the end of the thread that
// started it (the kernel sends SIGTERM then), upon which it ends the group.
// Signals stay blocked here; they are taken with sigwaitinfo.
[[noreturn]] void run_watcher(const Plan& plan) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) child_exec::child_fail(plan.report_fd, errno);
    // Our process may have ended before the request took effect.
    if (::getppid() != plan.parent) child_exec::child_fail(plan.report_fd, ESRCH);
    const pid_t program = ::fork();
    if (program < 0) child_exec::child_fail(plan.report_fd, errno);
    if (program == 0) child_exec::child_exec(plan.path, plan.argv, plan.envp, plan.mask, plan.report_fd);
    watcher_close_all(plan.max_fd);
    sigset_t wake;
    ::sigemptyset(&wake);
    for (int sig : {SIGCHLD, SIGTERM, SIGHUP, SIGINT}) ::sigaddset(&wake, sig);
    for (;;) {
        const int sig = ::sigwaitinfo(&wake, nullptr);
        if (sig < 0) continue;
        if (sig != SIGCHLD) {
            // The whole group, the watcher with it; only the program when the
            // group could not be made (the watcher is then in ours).
            if (::getpgrp() == ::getpid()) ::kill(0, SIGKILL);
            ::kill(program, SIGKILL);
            ::_exit(static_cast<int>(128 + SIGKILL));
        }
        int status = 0;
        const pid_t ended = ::waitpid(program, &status, WNOHANG);
        if (ended != program) continue;
        if (WIFSIGNALED(status)) ::_exit(128 + WTERMSIG(status));
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }
}

[[noreturn]] void run_program(const Plan& plan) {
    // Handlers of ours must not run here, and ignored signals must not stay
    // ignored in the program. Signals stay blocked until exec.
    child_exec::child_default_signals();
    if (!plan.detached) {
        int err = take_group(plan.group);
        // Leading a group is a convenience: a program left in ours is still
        // ended by its process number. A session is a promise.
        if (err && plan.group == ChildGroup::session) child_exec::child_fail(plan.report_fd, err);
    }
    if (plan.take_terminal && ::ioctl(plan.streams[0], TIOCSCTTY, 0) != 0)
        child_exec::child_fail(plan.report_fd, errno);
    for (int to = 0; to < 3; ++to)
        if (plan.streams[to] >= 0)
            if (int err = child_exec::child_place(plan.streams[to], to))
                child_exec::child_fail(plan.report_fd, err);
    child_exec::child_seal_descriptors(plan.max_fd);
    for (std::size_t i = 0; i < plan.keep_count; ++i)
        if (int err = child_exec::child_keep(plan.keep[i])) child_exec::child_fail(plan.report_fd, err);
    if (plan.cwd && ::chdir(plan.cwd) != 0) child_exec::child_fail(plan.report_fd, errno);
    if (plan.watched) run_watcher(plan);
    if (plan.dies_with_us) {
        // Kept across exec; our process may have ended before it took effect.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_exec::child_fail(plan.report_fd, errno);
        if (::getppid() != plan.parent) child_exec::child_fail(plan.report_fd, ESRCH);
    }
    child_exec::child_exec(plan.path, plan.argv, plan.envp, plan.mask, plan.report_fd);
}

// The intermediate of a detached start: the new group or session, the
// program, and gone at once, so the program is handed to the system's reaper.
[[noreturn]] void run_intermediate(const Plan& plan) {
    if (int err = take_group(plan.group)) child_exec::child_fail(plan.report_fd, err);
    const pid_t pid = ::fork();
    if (pid == 0) run_program(plan);
    if (pid < 0) child_exec::child_fail(plan.report_fd, errno);
    ::_exit(0);
}

// Bytes of stack for a child that shares our memory until it execs.
constexpr std::size_t kSharedChildStack = 64 * 1024;

int shared_child(void* plan) { run_program(*static_cast<const Plan*>(plan)); }

// Forks with every signal blocked across the fork, so that no handler of ours
// runs in the child before it has reset them. Gives the child's pid, or -1
// with errno set.
//
// A child that execs straight away (neither an intermediate nor a watcher,
// which stay) shares our memory until then, on a stack of its own, while this
// thread waits (CLONE_VM | CLONE_VFORK): none of our pages is copied or
// marked copy-on-write for it, which a fork of a large process pays for on
// every start. Between the start and exec it only makes system calls that
// change itself (its descriptors, group, signal dispositions, which are its
// own copies), and touches no memory of ours but reading the plan; errno,
// which it shares with this thread, is not read here after a start.
pid_t fork_with_signals_blocked(const Plan& plan) {
    const bool shared = !plan.detached && !plan.watched;
    std::unique_ptr<char[]> stack;
    if (shared) stack.reset(new (std::nothrow) char[kSharedChildStack]);
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid;
    if (stack) {
        auto top = reinterpret_cast<std::uintptr_t>(stack.get() + kSharedChildStack) & ~std::uintptr_t{15};
        pid = ::clone(shared_child, reinterpret_cast<void*>(top), CLONE_VM | CLONE_VFORK | SIGCHLD,
                      const_cast<Plan*>(&plan));
    } else {
        pid = ::fork();
        if (pid == 0) {
            if (plan.detached) run_intermediate(plan);
            run_program(plan);
        }
    }
    const int fork_err = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = fork_err;
    return pid;
}

}  // namespace

// [SECTION] start

pv::Result<StartedChild> start_child(const ChildOptions& options) {
    if (int err = check(options)) return system_error(err);
    std::vector<std::string> env;
    if (int err = build_env(options.env, env)) return system_error(err);
    std::string path;
    if (int err = resolve(options, env, path)) return system_error(err);
    const std::string cwd = options.cwd.native();

    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    Plan plan;
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.cwd = cwd.empty() ? nullptr : cwd.c_str();
    plan.group = options.group;
    plan.detached = options.detached;
    plan.watched = options.watched;
    plan.dies_with_us = options.dies_with_us;
    plan.parent = ::getpid();
    plan.keep = options.inherited_fds.data();
    plan.keep_count = options.inherited_fds.size();
    ::sigemptyset(&plan.mask);
    for (int sig : options.blocked_signals) ::sigaddset(&plan.mask, sig);
    plan.max_fd = child_exec::max_fd();

    // Our ends stay here; the child's ends are closed here once it has them.
    OwnedFd null_fd, terminal, in_r, in_w, out_r, out_w, err_r, err_w, error, output, report_r, report_w;
    if (options.streams == ChildStreams::null || options.streams == ChildStreams::pipes ||
        options.streams == ChildStreams::files) {
        null_fd = OwnedFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null_fd.valid()) return pv::Error::from_errno("cannot open the null device", errno);
        if (int err = child_exec::lift(null_fd))
            return pv::Error::from_errno("cannot open the null device", err);
        std::fill(std::begin(plan.streams), std::end(plan.streams), null_fd.get());
    }
    if (options.streams == ChildStreams::pipes) {
        if (int err = child_exec::make_pipe(out_r, out_w))
            return pv::Error::from_errno("cannot create a pipe", err);
        if (int err = child_exec::make_pipe(err_r, err_w))
            return pv::Error::from_errno("cannot create a pipe", err);
        plan.streams[1] = out_w.get();
        plan.streams[2] = err_w.get();
    }
    if (options.streams == ChildStreams::duplex) {
        if (int err = child_exec::make_pipe(in_r, in_w))
            return pv::Error::from_errno("cannot create a pipe", err);
        if (int err = child_exec::make_pipe(out_r, out_w))
            return pv::Error::from_errno("cannot create a pipe", err);
        plan.streams[0] = in_r.get();
        plan.streams[1] = out_w.get();
        if (options.error_fd >= 0) {
            // Lifted like the terminal: the caller's descriptor may be one
            // of 0 to 2, which placing the pipes would overwrite.
            error = OwnedFd(::fcntl(options.error_fd, F_DUPFD_CLOEXEC, child_exec::kFirstFreeFd));
            if (!error.valid()) return system_error(errno);
            plan.streams[2] = error.get();
        }
    }
    if (options.streams == ChildStreams::files) {
        // Lifted above the standard streams, as for duplex.
        output = OwnedFd(::fcntl(options.output_fd, F_DUPFD_CLOEXEC, child_exec::kFirstFreeFd));
        if (!output.valid()) return system_error(errno);
        error = OwnedFd(::fcntl(options.error_fd, F_DUPFD_CLOEXEC, child_exec::kFirstFreeFd));
        if (!error.valid()) return system_error(errno);
        plan.streams[1] = output.get();
        plan.streams[2] = error.get();
    }
    if (options.streams == ChildStreams::terminal) {
        // A copy of ours above the standard streams, so placing them cannot
        // overwrite it.
        terminal = OwnedFd(::fcntl(options.terminal, F_DUPFD_CLOEXEC, child_exec::kFirstFreeFd));
        if (!terminal.valid()) return system_error(errno);
        std::fill(std::begin(plan.streams), std::end(plan.streams), terminal.get());
        plan.take_terminal = true;
    }
    if (int err = child_exec::make_pipe(report_r, report_w))
        return pv::Error::from_errno("cannot create a pipe", err);
    plan.report_fd = report_w.get();

    const pid_t pid = fork_with_signals_blocked(plan);
    if (pid < 0) return system_error(errno);

    // Also take the group from this side, so it exists when start_child
    // returns whichever process runs first; the child may already have
    // exec'd (EACCES), which is as good.
    if (!options.detached && options.group == ChildGroup::group) ::setpgid(pid, pid);
    for (OwnedFd* fd : {&null_fd, &terminal, &in_r, &out_w, &err_w, &error, &output, &report_w}) fd->reset();

    if (options.detached) {
        // The intermediate ends at once; the report then ends when the
        // program has exec'd or died.
        child_exec::collect(pid);
        if (int err = child_exec::read_report(report_r.get())) return system_error(err);
    } else if (int err = child_exec::read_report(report_r.get())) {
        child_exec::collect(pid);
        return system_error(err);
    }

    StartedChild child;
    if (!options.detached) {
        child.pid = pid;
#ifdef SYS_pidfd_open
        // Close-on-exec by definition; the program is uncollected, so the
        // number is still its own.
        child.pidfd = OwnedFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
    }
    if (options.streams == ChildStreams::pipes)
        for (OwnedFd* fd : {&out_r, &err_r})
            ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    child.in = std::move(in_w);
    child.out = std::move(out_r);
    child.err = std::move(err_r);
    return child;
}

}  // namespace platform
