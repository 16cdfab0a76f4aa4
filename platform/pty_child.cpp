// [SECTION] the pseudo terminal
// [SECTION] start
// [SECTION] input, output, size
// [SECTION] waiting and ending
#include "platform/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/child_exec.h"
#include "platform/child_starter.h"

namespace platform {

namespace {

using Fd = OwnedFd;
using child_exec::lift;
using child_exec::system_error;

// Step of the sleep in wait_exit_for when there is no pidfd, so an end is noticed within about
// this long.
constexpr auto kExitPollPeriod = std::chrono::milliseconds(10);  // without a pidfd

// [SECTION] the pseudo terminal

// Opens a new pseudo terminal: both sides close-on-exec, neither becomes our
// controlling terminal, the slave already at the given size. Returns 0 or an
// errno.
int open_pty(Fd& master, Fd& slave, std::uint16_t rows, std::uint16_t cols) {
    master = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0) return errno;
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return errno;
    char name[128];
    // ptsname_r returns its error number instead of setting errno.
    if (int err = ::ptsname_r(master.get(), name, sizeof name)) return err;
    slave = Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave.get() < 0) return errno;
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    // The size is set before the program starts, so its first query already sees it.
    if (::ioctl(slave.get(), TIOCSWINSZ, &ws) != 0) return errno;
    if (int err = lift(master)) return err;
    return lift(slave);
}

}  // namespace

// [SECTION] start

pv::Result<PtyChild> PtyChild::start(const PtySpec& spec) {
    ChildOptions options;
    options.program = spec.program;
    // The spec's program is exec'd as given, with no PATH search.
    options.lookup = ChildLookup::as_given;
    options.args = spec.args;
    for (const auto& [name, value] : spec.env) options.env.push_back({name, value});
    options.cwd = spec.cwd;
    options.streams = ChildStreams::terminal;
    options.group = ChildGroup::session;

    Fd master, slave;
    if (int err = open_pty(master, slave, spec.rows, spec.cols))
        return pv::Error::from_errno("cannot open a pseudo terminal", err);
    // The eventfd is never read, only polled, so once end_output has written to it, it stays
    // readable.
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) return pv::Error::from_errno("cannot create a pipe", errno);

    options.terminal = slave.get();
    auto started = start_child(options);
    // Only the program holds the slave from now on: its end (and that of all
    // it started) ends the output.
    slave.reset();
    if (!started) return std::move(started).error();

    PtyChild child;
    child.pid_ = started->pid;
    // The descriptors move into plain ints held by the object; release() closes them.
    child.pidfd_ = started->pidfd.release();
    child.master_fd_ = master.release();
    child.wake_fd_ = wake.release();
    return child;
}

// The moved-from object gets -1 everywhere, so its destructor neither signals nor waits.
PtyChild::PtyChild(PtyChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      master_fd_(std::exchange(other.master_fd_, -1)),
      wake_fd_(std::exchange(other.wake_fd_, -1)),
      ending_(other.ending_.load()) {}

PtyChild& PtyChild::operator=(PtyChild&& other) noexcept {
    if (this != &other) {
        // The program held so far is killed and collected before the other's is taken over.
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        master_fd_ = std::exchange(other.master_fd_, -1);
        wake_fd_ = std::exchange(other.wake_fd_, -1);
        ending_ = other.ending_.load();
    }
    return *this;
}

PtyChild::~PtyChild() { release(); }

void PtyChild::release() {
    if (pid_ > 0) {
        (void)kill_group();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    for (int* fd : {&pidfd_, &master_fd_, &wake_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// [SECTION] input, output, size

pv::Status PtyChild::write_input(std::string_view bytes) const {
    while (!bytes.empty()) {
        // A partial write is continued from where it stopped until every byte is written.
        ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_error(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return pv::ok();
}

pv::Result<std::size_t> PtyChild::read_output(char* buf, std::size_t len) {
    for (;;) {
        pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const bool ending = ending_.load(std::memory_order_relaxed);
        // Before end_output, both descriptors are polled with no timeout. Afterwards only the
        // master is polled, with timeout 0, so waiting output is still read and 0 follows once
        // none is left.
        int ready = ::poll(fds, ending ? 1 : 2, ending ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return system_error(errno);
        if (ready == 0) return std::size_t{0};  // ending, and nothing more is waiting
        // POLLHUP and POLLERR also lead to a read, which then returns 0 or fails with EIO and ends
        // the output.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(master_fd_, buf, len);
            if (n < 0 && errno == EINTR) continue;
            // EIO: no process holds the slave any more; that is the end.
            if (n < 0 && errno == EIO) return std::size_t{0};
            if (n < 0) return system_error(errno);
            return static_cast<std::size_t>(n);
        }
        // The flag makes the next round switch to the non-blocking poll of the master alone.
        if (!ending && (fds[1].revents & POLLIN)) ending_.store(true, std::memory_order_relaxed);
    }
}

void PtyChild::end_output() const {
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter, which makes it readable; further calls only add more.
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

pv::Status PtyChild::resize(std::uint16_t rows, std::uint16_t cols) const {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (::ioctl(master_fd_, TIOCSWINSZ, &ws) != 0) return system_error(errno);
    return pv::ok();
}

// [SECTION] waiting and ending

bool PtyChild::exited() const {
    siginfo_t info{};
    int rc;
    // WNOWAIT leaves the program uncollected, so its number stays reserved. WNOHANG makes this a
    // check only, with si_pid 0 while the program runs.
    while ((rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    return rc < 0 || info.si_pid != 0;  // a program we can no longer wait for is gone
}

void PtyChild::wait_exit() const {
    siginfo_t info{};
    // Blocks until the program ends without collecting it; release() still does the collecting.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

bool PtyChild::wait_exit_for(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (exited()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kExitPollPeriod)));
        }
    }
}

pv::Status PtyChild::kill_group() const {
    if (pid_ <= 0) return system_error(ESRCH);
    // Until it is collected the program's number and group are its own.
    ::kill(-pid_, SIGKILL);
#ifdef SYS_pidfd_send_signal
    // The pidfd names this exact process; when that signal succeeds, the signal by number is not
    // needed.
    if (pidfd_ >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0) return pv::ok();
#endif
    // The signal by number still reaches this program, because it stays uncollected until
    // release().
    if (::kill(pid_, SIGKILL) != 0) return system_error(errno);
    return pv::ok();
}

}  // namespace platform
