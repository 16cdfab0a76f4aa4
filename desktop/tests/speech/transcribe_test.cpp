// Recording handles and transcription with a stand-in speech program (a small
// C++ program that checks its arguments and the WAV header).
#include "speech/transcribe.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "speech/wav.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using desktop_test::TempDir;
using desktop_test::write_file;
using dictation::CaptureResult;
using dictation::SignalStart;
using dictation::StartSignal;

namespace {

// A recorder body that records `n` samples and then waits for the stop flag.
dictation::CaptureBody samples_body(std::size_t n) {
    // Signals Recording at once, so start_recorder succeeds, then builds a non-silent ramp of n
    // samples. It returns only after the stop flag is set, so stop_and_take yields exactly n
    // samples.
    return [n](const std::atomic<bool>& stop, const SignalStart& signal) -> CaptureResult {
        signal(StartSignal::Recording);
        std::vector<std::int16_t> s(n);
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(i * 37);
        while (!stop.load()) std::this_thread::yield();
        return s;
    };
}

// A folder that does not exist counts as empty too.
bool folder_empty(const fs::path& dir) { return !fs::exists(dir) || fs::is_empty(dir); }

struct Speech {
    TempDir tmp;
    fs::path dictation = tmp.path / "dictation";
    model::Settings settings(const std::string& mode) const {
        write_file(tmp.path / "model.bin", mode);
        model::Settings s;
        s.whisper = PV_FAKE_WHISPER;
        s.whisper_model = (tmp.path / "model.bin").string();
        return s;
    }
};

// For 0, 1 and 16000 samples, the header is 44 bytes. The RIFF size is data plus 36, the rate is
// 16000, the byte rate is 32000 (mono 16-bit), and the data size is 2n. For one sample: 46 bytes
// in all, RIFF field 38, data field 2.
TEST(DictationWav, HeaderHoldsSizesAndFormat) {
    for (std::size_t n : {0u, 1u, 16000u}) {
        std::vector<std::int16_t> s(n, -2);
        std::string w = dictation::wav_bytes(s);
        ASSERT_EQ(w.size(), 44 + 2 * n);
        auto u32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            // Reads a little-endian 32-bit field by shifting in the bytes from at+3 down to at.
            for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(w[at + i]);
            return v;
        };
        EXPECT_EQ(w.substr(0, 4), "RIFF");
        EXPECT_EQ(u32(4), 2 * n + 36);
        EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(24), 16000u);
        EXPECT_EQ(u32(28), 32000u);
        EXPECT_EQ(u32(40), 2 * n);
        if (n) {
            EXPECT_EQ(w.substr(44, 2), std::string("\xfe\xff", 2));  // -2, little-endian
        }
    }
}

// Every case records, checks that the WAV path is in the dictation folder with a 32-character
// stem, then transcribes. Success or failure, the WAV and anything else in the folder must be gone
// afterwards.
TEST(DictationTranscribe, OutcomesAndNoWavLeft) {
    struct Case {
        const char* name;
        std::string mode;
        std::size_t samples;
        bool ok;
        std::string want;  // the text, or the error's full text
    };
    const std::vector<Case> cases = {
        {"text trimmed, inner breaks kept", "text:  hello\nworld \n", 1600, true, "hello\nworld"},
        {"blanks", "blank", 1600, false, "No speech detected"},
        {"exit 2 with stderr, not trimmed", "fail:model broken \n", 1600, false,
         "Transcription failed: model broken \n"},
        {"language passed", "language", 10, true, "auto"},
        {"nothing recorded", "text:never", 0, false, "No audio was recorded"},
        {"not UTF-8", "text:\xff", 10, false, "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        Speech sp;
        auto rec = dictation::start_recorder(sp.dictation, samples_body(c.samples));
        ASSERT_TRUE(rec.ok()) << c.name;
        fs::path wav = rec->wav_path();
        EXPECT_EQ(wav.parent_path(), sp.dictation);
        EXPECT_EQ(wav.extension(), ".wav");
        EXPECT_EQ(wav.stem().string().size(), 32u);
        auto got = dictation::stop_and_transcribe(std::move(*rec), sp.settings(c.mode));
        if (c.ok) {
            ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().full_text();
            EXPECT_EQ(*got, c.want) << c.name;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error().full_text(), c.want) << c.name;
        }
        EXPECT_FALSE(fs::exists(wav)) << c.name;
        EXPECT_TRUE(folder_empty(sp.dictation)) << c.name;
    }
}

TEST(DictationTranscribe, MissingProgramNamesTheSetting) {
    Speech sp;
    auto rec = dictation::start_recorder(sp.dictation, samples_body(100));
    ASSERT_TRUE(rec.ok());
    auto s = sp.settings("text:x");
    s.whisper = (sp.tmp.path / "no-such-whisper").string();
    auto got = dictation::stop_and_transcribe(std::move(*rec), s);
    ASSERT_FALSE(got.ok());
    // The message names the configured program path. full_text then appends the system's error
    // text after ": ".
    EXPECT_EQ(got.error().message, "Couldn't run the speech runtime (" + s.whisper + ")");
    EXPECT_EQ(got.error().full_text(), got.error().message + ": No such file or directory");
    EXPECT_TRUE(folder_empty(sp.dictation));
}

// The program is cut off by its limits: a 1-second deadline against a sleeping program, and a
// 65536-byte output budget against a flooding one. Both must return well before 50 seconds.
TEST(DictationTranscribe, DeadlineAndOutputBudgetEndTheProgram) {
    struct Case {
        const char* mode;
        dictation::TranscribeLimits limits;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"sleep",
         {std::chrono::seconds(1), dictation::kTranscribeOutputBudget},
         "Transcription failed: gave up after 1.0 s"},
        {"flood",
         {std::chrono::seconds(60), 1 << 16},
         "Transcription failed: helper exceeded its output limit"},
    };
    for (const auto& c : cases) {
        Speech sp;
        // A ten-sample WAV written directly, because transcribe_file works on a file without any
        // recorder.
        write_file(sp.tmp.path / "a.wav", dictation::wav_bytes(std::vector<std::int16_t>(10)));
        auto start = std::chrono::steady_clock::now();
        auto got = dictation::transcribe_file(sp.tmp.path / "a.wav", sp.settings(c.mode), c.limits);
        ASSERT_FALSE(got.ok()) << c.mode;
        EXPECT_EQ(got.error().full_text(), c.want) << c.mode;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50)) << c.mode;
    }
}

// start_recorder waits for the body's first signal. NoMicrophone and CannotOpen map to their own
// messages, and a body that returns or throws before signalling gives kRecorderStopped.
// mic_error_of maps those messages back, and any other message gives nullopt.
TEST(DictationRecorder, StartFailuresAndSignals) {
    struct Case {
        const char* name;
        dictation::CaptureBody body;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"no microphone",
         [](const std::atomic<bool>&, const SignalStart& signal) -> CaptureResult {
             signal(StartSignal::NoMicrophone);
             return dictation::MicError::NotFound;
         },
         std::string(dictation::kNoMicrophone)},
        {"cannot open",
         [](const std::atomic<bool>&, const SignalStart& signal) -> CaptureResult {
             signal(StartSignal::CannotOpen);
             return dictation::MicError::Denied;
         },
         std::string(dictation::kMicrophoneDenied)},
        {"ended without a signal",
         [](const std::atomic<bool>&, const SignalStart&) -> CaptureResult {
             return std::vector<std::int16_t>{};
         },
         std::string(dictation::kRecorderStopped)},
        {"threw before a signal",
         [](const std::atomic<bool>&, const SignalStart&) -> CaptureResult { throw std::runtime_error("x"); },
         std::string(dictation::kRecorderStopped)},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto got = dictation::start_recorder(tmp.path, c.body);
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().full_text(), c.want) << c.name;
    }
    EXPECT_EQ(dictation::mic_error_of(pv::Error(std::string(dictation::kMicrophoneDenied))),
              dictation::MicError::Denied);
    EXPECT_EQ(dictation::mic_error_of(pv::Error(std::string(dictation::kNoMicrophone))),
              dictation::MicError::NotFound);
    EXPECT_EQ(dictation::mic_error_of(pv::Error("other")), std::nullopt);
}

TEST(DictationRecorder, StuckRecorderIsToldToStopAfterTheStartWait) {
    // A body stuck before its signal (a hung sound server): start_recorder
    // gives up after its wait and sets the stop flag, which frees the body.
    auto seen_stop = std::make_shared<std::atomic<bool>>(false);
    TempDir tmp;
    auto start = std::chrono::steady_clock::now();
    auto got =
        dictation::start_recorder(tmp.path, [seen_stop](const std::atomic<bool>& stop, const SignalStart&) {
            while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen_stop->store(true);
            return CaptureResult{std::vector<std::int16_t>{}};
        });
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full_text(), dictation::kRecorderStopped);
    // The failure cannot come sooner than the start wait.
    EXPECT_GE(waited, dictation::kStartWait);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The body's thread may outlive start_recorder's return. The shared_ptr keeps the flag alive
    // until that thread sets it.
    while (!seen_stop->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(seen_stop->load());
}

// Dropping a recorder deletes its WAV path even when the file has content. Taking samples works
// once: a second stop_and_take fails with "not recording".
TEST(DictationRecorder, LettingGoStopsTheThreadAndDeletesTheWav) {
    TempDir tmp;
    fs::path wav;
    {
        auto rec = dictation::start_recorder(tmp.path, samples_body(10));
        ASSERT_TRUE(rec.ok());
        wav = rec->wav_path();
        write_file(wav, "left");  // as if a transcription had been cut short
    }
    EXPECT_FALSE(fs::exists(wav));

    auto rec = dictation::start_recorder(tmp.path, samples_body(3));
    ASSERT_TRUE(rec.ok());
    auto first = rec->stop_and_take();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->size(), 3u);
    auto second = rec->stop_and_take();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "not recording");
}

// The body never checks the stop flag. Both stop_and_take and destroying the recorder must return
// within kStopWait plus a margin.
TEST(DictationRecorder, StuckRecorderNeverHangsTheStop) {
    // A body that ignores the stop flag (a read that never returns): both ways
    // of ending the recording give up after their wait.
    for (bool transcribe : {false, true}) {
        auto release = std::make_shared<std::atomic<bool>>(false);
        TempDir tmp;
        auto rec = dictation::start_recorder(
            tmp.path, [release](const std::atomic<bool>&, const SignalStart& signal) {
                signal(StartSignal::Recording);
                while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return CaptureResult{std::vector<std::int16_t>(10)};
            });
        ASSERT_TRUE(rec.ok());
        auto start = std::chrono::steady_clock::now();
        if (transcribe) {
            auto got = rec->stop_and_take();
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().full_text(), dictation::kRecorderStopped);
        } else {
            // Moving out into a local that dies at the end of this block runs the recorder's
            // teardown path.
            auto gone = std::move(*rec);
            (void)gone;
        }
        rec = pv::Error("dropped");  // lets go of a moved-from or taken recorder
        EXPECT_LT(std::chrono::steady_clock::now() - start, dictation::kStopWait + std::chrono::seconds(20));
        // The thread that was given up on ends once released. The shared_ptr keeps release valid
        // for it after this loop iteration.
        release->store(true);  // the left thread ends on its own
    }
}

}  // namespace
