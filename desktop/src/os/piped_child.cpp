/*
 * Starts a program with its standard input and output on pipes, and supplies helpers to feed it,
 * wait for it and end it. start_piped spawns the child as leader of a new process group, with
 * every signal at its default and an environment made of this process's variables plus the given
 * changes. It returns the pid, the write end of the child's stdin and the read end of its stdout.
 * The caller feeds stdin with write_fully and reaps the pid with wait_for_exit or
 * kill_and_collect.
 */
#include "os/piped_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace os {
namespace {

// Our environment with the changes applied in order.
std::vector<std::string> child_environment(const std::vector<platform::EnvChange>& changes) {
    std::vector<std::string> env;
    // Copies this process's environment as it is at spawn time.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& change : changes) {
        std::string prefix = change.name + "=";
        // Drops every existing NAME= entry, duplicates included, before adding; a change without a
        // value only unsets. Changes apply in order, so for two changes of one name the last one
        // wins.
        std::erase_if(env, [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; });
        if (change.value) env.push_back(prefix + *change.value);
    }
    return env;
}

// The pointers aim into `texts`, so they stay valid only while it lives unchanged; the final null
// ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

pv::Error system_error(int err) {
    pv::Error e(std::strerror(err));
    e.sys_errno = err;
    return e;
}

}  // namespace

void ignore_broken_pipes() {
    static std::once_flag once;
    // Signal dispositions are process-wide, so this runs once. Writing to a child that closed its
    // stdin then fails with EPIPE instead of ending this process.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

pv::Result<PipedChild> start_piped(const PipedCommand& command) {
    ignore_broken_pipes();
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of other children; the dup2 copies onto descriptors 0
    // and 1 lose the flag, so only those stay open in the child.
    if (::pipe2(in, O_CLOEXEC) != 0) return pv::Error::from_errno("cannot create a pipe");
    // Owning the ends at once closes them if the second pipe fails. The parent's in_read and
    // out_write close on return, so the child's exit ends out_read with EOF.
    platform::OwnedFd in_read(in[0]), in_write(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return pv::Error::from_errno("cannot create a pipe");
    platform::OwnedFd out_read(out[0]), out_write(out[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    // Without an error_fd the child shares this process's standard error.
    if (command.error_fd >= 0) posix_spawn_file_actions_adddup2(&actions, command.error_fd, 2);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and all at default, whatever this process blocked
    // or ignored, SIGPIPE included.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 makes the child lead a new group whose id is its pid, which lets kill_and_collect
    // signal -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_texts{command.program};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    auto argv = pointers(argv_texts);
    auto env_texts = child_environment(command.env);
    auto envp = pointers(env_texts);

    pid_t pid = -1;
    // posix_spawn does not search PATH, so `program` must be a path.
    int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number rather than setting errno.
    if (rc != 0) return system_error(rc);
    return PipedChild{pid, std::move(in_write), std::move(out_read)};
}

pv::Status write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        // A partial write resumes from the first unwritten byte.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return pv::ok();
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means nothing is left to wait for, so it counts as exited.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Polls every 20 ms, so the wait can run up to about 20 ms past the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void kill_and_collect(pid_t pid) {
    // Keeps -pid from becoming 0 or positive: kill(0) would signal this process's own group, and
    // pid -1 would signal process 1.
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // Signals the group, then the pid itself, then blocks until the child is reaped, retrying on
    // EINTR.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace os
