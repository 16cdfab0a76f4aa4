// Times a real `pyrvane-engine pty-host` running `base64` of 50 MiB of zeros
// (what `head -c 50M /dev/zero | base64` prints) with 0, 1 and 3 output
// subscribers, and reports the host's peak memory.
//
// The program reads a FIFO made here, so it starts printing only once the
// subscribers are connected; the bench then writes the zeros into the FIFO.
// The time runs from that moment to the host's exit (every subscriber has
// read to the end by then).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "pty/line_reader.h"
#include "pty/pipe_name.h"
#include "pty/session_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kInput = std::size_t{50} << 20;  // zeros fed to base64
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

struct Run {
    double seconds = 0;
    std::size_t bytes = 0;  // what the first subscriber read after the reply (0 without one)
    long peak_kib = 0;      // the host's peak resident memory
    bool ok = false;
};

fs::path engine_path() { return fs::read_symlink("/proc/self/exe").parent_path() / "pyrvane-engine"; }

bool wait_for(const fs::path& file, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

Run run_once(const fs::path& root, int subscribers) {
    Run run;
    const std::string name = "bench" + std::to_string(subscribers);
    const fs::path fifo = root / (name + ".fifo");
    if (mkfifo(fifo.c_str(), 0600) != 0) return run;
    model::Spec spec{"/", "/usr/bin/base64", {fifo.string()}, {}};
    if (!pty::write_spec_file(pty::state_dir(), name, spec).ok()) return run;

    const std::string engine = engine_path().string();
    pid_t host = fork();
    if (host == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execl(engine.c_str(), engine.c_str(), "pty-host", name.c_str(), nullptr);
        _exit(127);
    }
    if (!wait_for(pty::state_dir() / (name + ".json"), 10s)) {
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);
        return run;
    }

    std::vector<std::size_t> got(static_cast<std::size_t>(subscribers), 0);
    std::vector<std::thread> readers;
    std::vector<platform::LocalStream> streams;
    for (int i = 0; i < subscribers; ++i) {
        auto s = platform::LocalStream::connect(pty::pipe_path(name));
        if (!s.ok() || !s->write_all("{\"op\":\"output\"}\n").ok()) return run;
        pty::LineReader reader(*s);
        if (!reader.read_line().ok()) return run;
        got[static_cast<std::size_t>(i)] = reader.take_buffered().size();
        streams.push_back(std::move(s).value());
    }
    for (int i = 0; i < subscribers; ++i) {
        readers.emplace_back([&, i] {
            std::vector<char> buf(1 << 16);
            for (;;) {
                auto n = streams[static_cast<std::size_t>(i)].read_some(buf.data(), buf.size());
                if (!n.ok() || *n == 0) return;
                got[static_cast<std::size_t>(i)] += *n;
            }
        });
    }

    const auto start = Clock::now();
    int fd = open(fifo.c_str(), O_WRONLY);  // base64 waits on the other end
    std::vector<char> zeros(kWriteChunk, 0);
    for (std::size_t left = kInput; fd >= 0 && left > 0;) {
        std::size_t n = std::min(left, zeros.size());
        ssize_t w = write(fd, zeros.data(), n);
        if (w <= 0) break;
        left -= static_cast<std::size_t>(w);
    }
    if (fd >= 0) close(fd);

    int status = 0;
    rusage usage{};
    wait4(host, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& t : readers) t.join();
    run.bytes = subscribers > 0 ? got[0] : 0;
    run.peak_kib = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    fs::remove(fifo);
    return run;
}

}  // namespace

int main() {
    std::string templ = (fs::temp_directory_path() / "pv-bench-pty-XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    const fs::path root = templ;
    fs::create_directories(root / "run");
    chmod((root / "run").c_str(), 0700);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);

    // base64 of 50 MiB: 76 characters and a line feed per line; the terminal
    // turns each line feed into CR LF.
    const std::size_t chars = (kInput + 2) / 3 * 4;
    const std::size_t expected = chars + 2 * ((chars + 75) / 76);
    int failed = 0;
    for (int subscribers : {0, 1, 3}) {
        Run r = run_once(root, subscribers);
        if (!r.ok) ++failed;
        std::printf(
            "pty host: base64 of 50 MiB (%.1f MiB through the terminal), %d subscriber%s: %.2f s, "
            "%.1f MiB/s, host peak RSS %.1f MiB%s\n",
            static_cast<double>(expected) / (1 << 20), subscribers, subscribers == 1 ? "" : "s", r.seconds,
            static_cast<double>(expected) / (1 << 20) / r.seconds, static_cast<double>(r.peak_kib) / 1024,
            !r.ok                                   ? " (host failed)"
            : subscribers > 0 && r.bytes < expected ? " (subscriber short)"
                                                    : "");
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return failed == 0 ? 0 : 1;
}
