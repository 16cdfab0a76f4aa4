// A program running on a pseudo terminal of ours: the system side of a hosted
// terminal session. It is started by child_starter.h; this is the only place
// that reads, waits for and signals it.
//
// The program starts from an argv vector (never a shell) as the leader of a
// new session whose controlling terminal is the pseudo terminal's slave, so
// its process group is its own and ending the session's group ends it with
// everything it started in the foreground. It gets no descriptor of ours but
// the terminal as its standard streams, and starts with default signal
// dispositions and an empty signal mask.
//
// The program is never collected while this object lives: its process number
// and group stay its own (at worst a zombie), so signalling them can never
// reach another program.
//
// Threads: after start() every member may be called from any thread at any
// time, except that one thread reads the output (read_output) and the
// destructor runs when no other call is under way. Writes of several threads
// must be ordered by the caller if their bytes are not to interleave.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace platform {

// What to run on the pseudo terminal.
struct PtySpec {
    std::string program;                                   // path of the program file, exec'd as given
    std::vector<std::string> args;                         // the arguments after the program
    std::vector<std::pair<std::string, std::string>> env;  // set on top of our environment, in order
    std::filesystem::path cwd;                             // working folder; empty keeps ours
    std::uint16_t rows = 50;                               // terminal size, character cells
    std::uint16_t cols = 200;
};

class PtyChild {
public:
    // Opens a pseudo terminal of spec.rows x spec.cols and starts the program
    // on it. A failure means nothing runs and nothing was left open. The
    // program's failures are the system's sentence alone (a missing program
    // is "No such file or directory", as exec gives it; a working folder that
    // cannot be entered gives chdir's; texts holding a NUL byte and variable
    // names that are empty or hold "=" give "Invalid argument"); ours are
    // "cannot open a pseudo terminal" or "cannot create a pipe" with the
    // system's sentence as the cause. sys_errno holds the number.
    static pv::Result<PtyChild> start(const PtySpec& spec);

    PtyChild(PtyChild&& other) noexcept;
    PtyChild& operator=(PtyChild&& other) noexcept;
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // Ends the program's group, collects the program and closes the terminal.
    ~PtyChild();

    pid_t pid() const { return pid_; }

    // Writes every byte into the terminal's input, as typed keys. Failure:
    // the system's sentence, with sys_errno.
    pv::Status write_input(std::string_view bytes) const;

    // Waits for output and reads at most `len` bytes of it. 0 means the output
    // has ended: every holder of the terminal closed it, or end_output() was
    // called and what was waiting has been read. Failure: the system's
    // sentence, with sys_errno.
    pv::Result<std::size_t> read_output(char* buf, std::size_t len);

    // Makes read_output() take what is waiting without blocking and then
    // report the end, even while other processes still hold the terminal.
    void end_output() const;

    // Sets the terminal's size; the program's foreground group gets SIGWINCH.
    pv::Status resize(std::uint16_t rows, std::uint16_t cols) const;

    // Whether the program has ended (it stays uncollected).
    bool exited() const;

    // Waits until the program has ended.
    void wait_exit() const;

    // Waits at most `timeout` for the program's end; true once it has ended.
    bool wait_exit_for(std::chrono::milliseconds timeout) const;

    // Sends SIGKILL to the program's process group and to the program itself.
    // Failure: the system's sentence for the signal to the program.
    pv::Status kill_group() const;

private:
    PtyChild() = default;
    void release();

    pid_t pid_ = -1;                   // the program; -1 once released
    int pidfd_ = -1;                   // readable when the program ends; -1 when unavailable
    int master_fd_ = -1;               // the pseudo terminal's master side
    int wake_fd_ = -1;                 // eventfd that end_output() signals
    std::atomic<bool> ending_{false};  // read_output saw end_output(); only the reader touches it
};

}  // namespace platform
