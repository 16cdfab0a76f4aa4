// The recorder against a real sound server: a private PulseAudio whose
// default source is a pipe, into which the test writes silence and a spoken
// word (espeak-ng) at the pace of real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/helper_runner.h"
#include "speech/recorder.h"
#include "speech/transcribe.h"
#include "support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using desktop_test::TempDir;
using namespace std::chrono_literals;

namespace {

constexpr int kPipeRate = 22050;  // espeak-ng's rate; the server resamples to 16 kHz

bool on_path(const char* name) {
    platform::HelperCommand c{"sh", {"-c", std::string("command -v ") + name}, {}, {}, 0};
    auto r = platform::run_helper(c, 10s);
    return r.ok() && r->status == 0;
}

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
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
    fs::path socket = tmp.path / "native";
    fs::path pipe = tmp.path / "mic";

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
            if (fs::exists(socket) && fs::exists(pipe)) return true;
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

// The samples espeak-ng speaks for `word`, at kPipeRate.
std::vector<std::int16_t> spoken(const std::string& word) {
    platform::HelperCommand c{"espeak-ng", {"--stdout", word}, {}, {}, 0};
    auto r = platform::run_helper(c, 30s);
    if (!r.ok() || r->status != 0 || r->stdout.size() <= 44) return {};
    std::vector<std::int16_t> s((r->stdout.size() - 44) / 2);
    std::memcpy(s.data(), r->stdout.data() + 44, s.size() * 2);
    return s;
}

TEST(DictationMicrophone, MissingServerIsNotFoundAndLeavesNoThread) {
    TempDir tmp;
    PulseServerEnv env("unix:" + (tmp.path / "no-socket").string());
    std::size_t before = thread_count();
    auto got = dictation::start_recorder(tmp.path, dictation::capture_microphone);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full_text(), dictation::kNoMicrophone);
    EXPECT_EQ(dictation::mic_error_of(got.error()), dictation::MicError::NotFound);
    // Threads of earlier tests (helper readers) may still end meanwhile, so
    // the count may drop; a recorder thread left behind would keep it above.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (thread_count() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_LE(thread_count(), before);
}

// Keeps the pipe fed in 100 ms pieces at the pace of real time: silence,
// the word once `speak` is set, then silence again until destroyed.
struct SpeakingPipe {
    std::vector<std::int16_t> word;
    std::atomic<bool> speak{false}, spoke{false}, done{false};
    std::thread writer;

    SpeakingPipe(const fs::path& pipe, std::vector<std::int16_t> w) : word(std::move(w)) {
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
    // Speaks the word and waits until it and the silence after it are in.
    bool say() {
        speak = true;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!spoke.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return spoke.load();
    }
};

// The first and last sample louder than a whisper.
std::pair<std::size_t, std::size_t> loud_span(const std::vector<std::int16_t>& s) {
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > 300) {
            first = std::min(first, i);
            last = i;
        }
    }
    return {first, last};
}

bool have_audio_tools() { return on_path("pulseaudio") && on_path("espeak-ng"); }

TEST(DictationMicrophone, RecordsTheSpokenWord) {
    if (!have_audio_tools()) GTEST_SKIP() << "pulseaudio or espeak-ng missing";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.start()) << desktop_test::read_file(pulse.tmp.path / "log");
    auto word = spoken("yes");
    ASSERT_GT(word.size(), 2000u);
    SpeakingPipe pipe(pulse.pipe, word);
    PulseServerEnv env("unix:" + pulse.socket.string());
    auto rec = dictation::start_recorder(pulse.tmp.path, dictation::capture_microphone);
    ASSERT_TRUE(rec.ok()) << rec.error().full_text();
    ASSERT_TRUE(pipe.say());
    auto samples = rec->stop_and_take();
    ASSERT_TRUE(samples.ok()) << samples.error().full_text();

    // The loud stretch has about the spoken length, at 16 kHz.
    auto [first, last] = loud_span(*samples);
    ASSERT_LT(first, samples->size()) << "the recording is silent";
    auto [word_first, word_last] = loud_span(word);
    const double want = double(word_last - word_first) * 16000 / kPipeRate;
    const double got = double(last - first);
    EXPECT_NEAR(got, want, want * 0.25) << "loud samples " << got << ", spoken " << want;
}

// The speech program stand-in over pocketsphinx: the "model" is a small
// grammar, the arguments and the answer are the ones the desktop relies on.
TEST(DictationMicrophone, TranscribesTheSpokenWordForReal) {
    if (!have_audio_tools() || !on_path("pocketsphinx_continuous") ||
        !fs::exists("/usr/share/pocketsphinx/model/en-us/en-us"))
        GTEST_SKIP() << "pulseaudio, espeak-ng or pocketsphinx missing";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.start()) << desktop_test::read_file(pulse.tmp.path / "log");
    const fs::path grammar = pulse.tmp.path / "words.gram";
    desktop_test::write_file(grammar, "#JSGF V1.0;\ngrammar words;\npublic <w> = yes | no | stop | hello;\n");
    const fs::path program = pulse.tmp.path / "whisper-cli";
    desktop_test::write_file(
        program,
        "#!/bin/sh\n"
        "[ \"$1 $3 $5 $7 $8\" = \"-m -f -l -nt -np\" ] || { echo bad arguments >&2; exit 2; }\n"
        "exec pocketsphinx_continuous -infile \"$4\" -jsgf \"$2\" -logfn /dev/null"
        " -dict /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"
        " -hmm /usr/share/pocketsphinx/model/en-us/en-us\n");
    ::chmod(program.c_str(), 0755);

    SpeakingPipe pipe(pulse.pipe, spoken("yes"));
    PulseServerEnv env("unix:" + pulse.socket.string());
    auto rec = dictation::start_recorder(pulse.tmp.path / "dictation", dictation::capture_microphone);
    ASSERT_TRUE(rec.ok()) << rec.error().full_text();
    ASSERT_TRUE(pipe.say());
    model::Settings settings;
    settings.whisper = program.string();
    settings.whisper_model = grammar.string();
    auto text = dictation::stop_and_transcribe(std::move(*rec), settings);
    ASSERT_TRUE(text.ok()) << text.error().full_text();
    EXPECT_NE(text->find("yes"), std::string::npos) << *text;
    EXPECT_TRUE(fs::is_empty(pulse.tmp.path / "dictation"));
}

}  // namespace
