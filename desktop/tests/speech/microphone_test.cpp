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
#include "support/private_pulse.h"
#include "support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using desktop_test::kPipeRate;
using desktop_test::on_path;
using desktop_test::PrivatePulse;
using desktop_test::PulseServerEnv;
using desktop_test::SpeakingPipe;
using desktop_test::TempDir;
using namespace std::chrono_literals;

namespace {

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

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
