// A program started for a test with pipes on its three standard streams, read
// line by line with a deadline while it runs. The child is killed (SIGKILL)
// and reaped when the object goes, if it has not ended by then.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class LiveProcess {
public:
    enum Stream { out = 0, err = 1 };

    // Starts argv (no shell) with the extra environment entries ("NAME=value")
    // added to the test's own (replacing an entry of the same name).
    LiveProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes bytes to the child's standard input; false when that failed.
    bool write(std::string_view bytes);
    // Closes the child's standard input (its end of input).
    void close_input();
    // Closes our reading end of one of its outputs (its writes then fail).
    void close_output(Stream s);

    // The next line of a stream without its line feed; none when the deadline
    // passes or the stream ends first.
    std::optional<std::string> read_line(Stream s, std::chrono::milliseconds within);
    // The next line of a stream that satisfies `want`, skipping the others
    // (they stay in skipped(s)); none as for read_line.
    template <class Pred>
    std::optional<std::string> read_line_where(Stream s, std::chrono::milliseconds within, Pred want) {
        auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() < 0) return std::nullopt;
            auto line = read_line(s, left);
            if (!line) return std::nullopt;
            if (want(*line)) return line;
            skipped_[s].push_back(*line);
        }
    }
    const std::vector<std::string>& skipped(Stream s) const { return skipped_[s]; }

    // Everything left on a stream until it ends or the deadline passes.
    std::string read_rest(Stream s, std::chrono::milliseconds within);

    // Waits for the child to end: its exit status, -1 for a signal, none when
    // the deadline passed.
    std::optional<int> wait_exit(std::chrono::milliseconds within);
    // The signal that ended the child, or 0.
    int term_signal() const { return term_signal_; }

private:
    // Reads whatever is there on both streams for up to `ms`; false when
    // neither stream can give more.
    bool pump(int ms);

    pid_t pid_ = -1;
    int in_ = -1;
    int fds_[2] = {-1, -1};
    std::string buf_[2];
    std::vector<std::string> skipped_[2];
    bool reaped_ = false;
    int term_signal_ = 0;
};

// Starts the engine program built with the tests.
std::vector<std::string> engine_argv(const std::vector<std::string>& words);

}  // namespace testing_support
