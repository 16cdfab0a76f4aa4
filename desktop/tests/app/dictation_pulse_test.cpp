// Dictation through the desktop's own backends: the recorder on a private
// PulseAudio whose microphone is a pipe, the fake speech program named in
// settings.json. Two presses put its words into the Ask box; without a
// sound server the no-microphone toast shows.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app_support.h"
#include "support/private_pulse.h"

namespace {

using namespace std::chrono_literals;
using dictation::DictationTarget;

struct PulseFixture {
    app_test::Harness h;
    std::unique_ptr<app::App> a;

    PulseFixture() {
        h.backends = worker::desktop_backends(h.local());
        std::filesystem::create_directories(h.roaming());
        std::ofstream(h.dir.path / "model.bin") << "text: the words from the microphone";
        std::ofstream(h.roaming() / "settings.json")
            << R"({"whisper": ")" << PV_FAKE_WHISPER << R"(", "whisper_model": ")"
            << (h.dir.path / "model.bin").string() << "\"}";
        a = h.make();
    }
    void dictate() {
        a->apply_action(app::Action::Dictate{DictationTarget{DictationTarget::Kind::Assistant, {}}});
    }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    bool frames_until(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
};

TEST(DictationPulse, TwoPressesPutTheSpeechProgramsWordsInTheAskBox) {
    if (!desktop_test::on_path("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    desktop_test::PrivatePulse pulse;
    ASSERT_TRUE(pulse.start()) << desktop_test::read_file(pulse.tmp.path / "log");
    desktop_test::SpeakingPipe microphone(pulse.pipe, {});
    desktop_test::PulseServerEnv env("unix:" + pulse.socket.string());
    PulseFixture f;
    // The server hands the recorder what the pipe held once it reads it; a
    // recording stopped before any came is tried again, as a user would.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    do {
        f.dictate();
        ASSERT_TRUE(f.a->dictation.recorder) << f.toast();
        EXPECT_TRUE(f.a->model.dictating);
        ASSERT_TRUE(microphone.feed(5));  // half a second of silence
        f.dictate();
        ASSERT_TRUE(f.frames_until([&] { return !f.a->model.dictating; })) << f.toast();
    } while (f.a->inputs.assistant.empty() && f.toast() == "Dictation: No audio was recorded" &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(f.a->inputs.assistant, "the words from the microphone") << f.toast();
}

TEST(DictationPulse, NoSoundServerShowsTheNoMicrophoneToast) {
    desktop_test::TempDir nowhere;
    desktop_test::PulseServerEnv env("unix:" + (nowhere.path / "no-socket").string());
    PulseFixture f;
    f.dictate();
    EXPECT_EQ(f.toast(), dictation::kNoMicrophone);
    EXPECT_FALSE(f.a->dictation.recorder);
    EXPECT_FALSE(f.a->model.dictating);
}

}  // namespace
