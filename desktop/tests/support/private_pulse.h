// A private PulseAudio for the dictation tests: its own folder and socket,
// a pipe source as its default input that a writer keeps fed at the pace of
// real time (silence, and a spoken word when asked), and PULSE_SERVER
// pointed at a server for the life of an object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/helper_runner.h"
#include "support/temp_dir.h"

namespace desktop_test {

using namespace std::chrono_literals;
namespace pulse_fs = std::filesystem;

inline constexpr int kPipeRate = 22050;  // espeak-ng's rate; the server resamples to 16 kHz

inline bool on_path(const char* name) {
    platform::HelperCommand c{"sh", {"-c", std::string("command -v ") + name}, {}, {}, 0};
    auto r = platform::run_helper(c, 10s);
    return r.ok() && r->status == 0;
}

// PULSE_SERVER for the life of the object.
struct PulseServerEnv {
    explicit PulseServerEnv(const std::string& value) { ::setenv("PULSE_SERVER", value.c_str(), 1); }
    ~PulseServerEnv() { ::unsetenv("PULSE_SERVER"); }
};

// A private PulseAudio in its own folder, with a pipe source as its default.
struct PrivatePulse {
    TempDir tmp;
    pid_t pid = -1;
    pulse_fs::path socket = tmp.path / "native";
    pulse_fs::path pipe = tmp.path / "mic";

    bool start() {
        std::string home = "HOME=" + tmp.path.string();
        std::string runtime = "XDG_RUNTIME_DIR=" + tmp.path.string();
        std::vector<std::string> args = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=false",
            "--log-target=stderr",
            "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
            "-L",
            "module-pipe-source source_name=mic format=s16le channels=1 rate=" + std::to_string(kPipeRate) +
                " file=" + pipe.string(),
            "-L",
            "module-null-sink"};
        std::vector<std::string> env = {home, runtime, "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, (tmp.path / "log").c_str(), O_WRONLY | O_CREAT, 0600);
        int rc = posix_spawnp(&pid, "pulseaudio", &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return false;
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pulse_fs::exists(socket) && pulse_fs::exists(pipe)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    ~PrivatePulse() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Keeps the pipe fed in 100 ms pieces at the pace of real time: silence,
// the word once `speak` is set, then silence again until destroyed.
struct SpeakingPipe {
    std::vector<std::int16_t> word;
    std::atomic<bool> speak{false}, spoke{false}, done{false};
    std::atomic<std::size_t> pieces{0};  // written so far
    std::thread writer;

    SpeakingPipe(const pulse_fs::path& pipe, std::vector<std::int16_t> w) : word(std::move(w)) {
        writer = std::thread([this, pipe] {
            // Never blocks: the server reads the pipe only while a recording
            // runs, and a writer stuck on a full pipe could not be stopped.
            int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) return;
            const std::size_t piece = kPipeRate / 10;
            std::vector<std::int16_t> silence(piece, 0);
            std::size_t at = 0, after = 0;
            auto next = std::chrono::steady_clock::now();
            while (!done.load()) {
                const std::int16_t* data = silence.data();
                std::size_t n = piece;
                const bool speaking = speak.load() && at < word.size();
                if (speaking) {
                    data = word.data() + at;
                    n = std::min(piece, word.size() - at);
                }
                const ssize_t wrote = ::write(fd, data, n * 2);
                if (wrote < 0 && errno != EAGAIN) break;
                if (wrote > 0) ++pieces;
                if (wrote > 0) {  // a piece that did not fit is tried again
                    if (speaking) {
                        at += static_cast<std::size_t>(wrote) / 2;
                    } else if (at >= word.size() && ++after >= 5) {
                        spoke = true;  // the word and half a second of silence are in
                    }
                }
                next += std::chrono::microseconds(n * 1'000'000 / kPipeRate);
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
        });
    }
    ~SpeakingPipe() {
        done = true;
        writer.join();
    }
    // Waits until `n` more pieces (100 ms each) are in.
    bool feed(std::size_t n) {
        const std::size_t until = pieces.load() + n;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pieces.load() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return pieces.load() >= until;
    }
    // Speaks the word and waits until it and the silence after it are in.
    bool say() {
        speak = true;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!spoke.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return spoke.load();
    }
};

}  // namespace desktop_test
