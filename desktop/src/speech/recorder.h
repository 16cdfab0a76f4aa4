// One dictation recording: a recorder thread captures the default microphone
// (PulseAudio, 16 kHz mono 16-bit) until told to stop; the samples come back
// through the thread's end.
//
// Threads: start_recorder runs on the UI thread and waits at most
// kStartWait for the recorder thread's start signal; the Recorder then moves
// to the transcription worker. The stop flag is the only state shared while
// recording.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/result.h"

namespace dictation {

// Why recording could not start.
enum class MicError : std::uint8_t { NotFound = 0, Denied = 1 };

inline constexpr std::string_view kNoMicrophone = "No microphone found. Connect one and try again.";
inline constexpr std::string_view kMicrophoneDenied =
    "Pyrvane can't use the microphone. In your sound settings, turn the input device on and let Pyrvane "
    "record.";
inline constexpr std::string_view kRecorderStopped = "The microphone recorder stopped";

// Recording ends by itself after 600 s.
inline constexpr std::size_t kSampleLimit = 9'600'000;
// The longest start_recorder waits for the start signal.
inline constexpr std::chrono::seconds kStartWait{5};
// The longest stopping waits for the recorder thread to end (a sound server
// that stopped delivering keeps its read from returning); past it the thread
// is left to end on its own.
inline constexpr std::chrono::milliseconds kStopWait{5000};

std::string_view mic_error_text(MicError e);
// The MicError an error of start_recorder stands for; none for other errors.
std::optional<MicError> mic_error_of(const pv::Error& e);

// The start signal the recorder thread sends once.
enum class StartSignal : std::uint8_t { NoMicrophone = 0, CannotOpen = 1, Recording = 2 };

// What a recorder thread ends with.
using CaptureResult = std::variant<std::vector<std::int16_t>, MicError>;
// Sends the start signal; a second call is ignored.
using SignalStart = std::function<void(StartSignal)>;
// A recorder thread's body.
using CaptureBody = std::function<CaptureResult(const std::atomic<bool>& stop, const SignalStart& signal)>;

struct RecorderState;

// The handle of one recording. Letting go of it stops and joins the recorder
// thread (waiting at most kStopWait) and deletes the WAV path.
class Recorder {
public:
    Recorder(Recorder&&) noexcept;
    Recorder& operator=(Recorder&&) noexcept;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder();

    // <local>/Vesmark Pyrvane/dictation/<uuid>.wav; the folder is not created.
    const std::filesystem::path& wav_path() const { return wav_path_; }

    // Sets the stop flag and joins the thread: its samples, or its error
    // ("not recording" when the thread was already taken, kRecorderStopped
    // when it did not end within kStopWait).
    pv::Result<std::vector<std::int16_t>> stop_and_take();

private:
    friend pv::Result<Recorder> start_recorder(const std::filesystem::path&, CaptureBody);
    Recorder(std::filesystem::path wav_path, std::shared_ptr<RecorderState> state, std::thread thread);
    void let_go();

    std::filesystem::path wav_path_;
    std::shared_ptr<RecorderState> state_;
    std::optional<std::thread> thread_;
};

// Captures the default PulseAudio source in pieces of at most 100 ms until
// `stop` is set or kSampleLimit samples are in. No server or no source:
// NotFound; access refused: Denied.
CaptureResult capture_microphone(const std::atomic<bool>& stop, const SignalStart& signal);

// Starts the recorder thread and waits for its start signal. Failures: the
// MicError's text, or kRecorderStopped when the thread ended without a signal
// or sent none within kStartWait (the thread is then told to stop and left).
pv::Result<Recorder> start_recorder();
// The same with the dictation folder and the thread's body given (tests).
pv::Result<Recorder> start_recorder(const std::filesystem::path& dictation_folder, CaptureBody body);

// <local>/Vesmark Pyrvane/dictation.
std::filesystem::path dictation_folder();

}  // namespace dictation
