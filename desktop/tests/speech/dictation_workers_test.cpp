// The dictation workers' bodies post their outcomes to the App's channel.
#include "app/workers/dictation_workers.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/workers/message.h"
#include "support/temp_dir.h"

namespace {

using desktop_test::TempDir;

TEST(DictationWorkers, TranscribePostsTextTargetAndGeneration) {
    TempDir tmp;
    // The fake speech program prints what follows "text:" in the model file, here " hello ", so
    // the expected "hello" shows the result comes back trimmed.
    desktop_test::write_file(tmp.path / "model.bin", "text: hello ");
    // The capture signals Recording, spins until told to stop, then returns 160 samples of 5, more
    // than the fake program's one-sample minimum.
    auto rec = dictation::start_recorder(
        tmp.path / "dictation", [](const std::atomic<bool>& stop, const dictation::SignalStart& signal) {
            signal(dictation::StartSignal::Recording);
            while (!stop.load()) std::this_thread::yield();
            return dictation::CaptureResult{std::vector<std::int16_t>(160, 5)};
        });
    ASSERT_TRUE(rec.ok());
    model::Settings settings;
    settings.whisper = PV_FAKE_WHISPER;
    settings.whisper_model = (tmp.path / "model.bin").string();
    app::Channel<app::WorkerMessage> channel;
    // try_receive right after this call finds the message, so the body posts before it returns;
    // target and generation 7 pass through unchanged.
    worker::transcribe(std::move(*rec), settings, "reply:a:b", 7, channel.sender());
    auto m = channel.try_receive();
    ASSERT_TRUE(m);
    auto* t = std::get_if<app::WorkerMessage::Transcribed>(&m->v);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->result.ok()) << t->result.error().full_text();
    EXPECT_EQ(*t->result, "hello");
    EXPECT_EQ(t->target, "reply:a:b");
    EXPECT_EQ(t->generation, 7u);
}

}  // namespace
