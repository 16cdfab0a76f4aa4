// The recorder thread's body over PulseAudio's simple API.
#include <pulse/error.h>
#include <pulse/simple.h>

#include "speech/recorder.h"
#include "speech/wav.h"

namespace dictation {
namespace {

// 100 ms of samples: the most one read waits for, so the stop flag is seen
// within about that long.
constexpr std::size_t kPieceSamples = kSampleRate / 10;

MicError mic_error_for(int pa_error) {
    switch (pa_error) {
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return MicError::Denied;
        default:  // no server, no source, the connection refused or lost
            return MicError::NotFound;
    }
}

}  // namespace

CaptureResult capture_microphone(const std::atomic<bool>& stop, const SignalStart& signal) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kSampleRate;
    spec.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(kPieceSamples * 2);
    int error = 0;
    pa_simple* pa = pa_simple_new(nullptr, "Pyrvane", PA_STREAM_RECORD, nullptr, "Dictation", &spec, nullptr,
                                  &attr, &error);
    if (!pa) {
        MicError e = mic_error_for(error);
        signal(e == MicError::Denied ? StartSignal::CannotOpen : StartSignal::NoMicrophone);
        return e;
    }
    signal(StartSignal::Recording);
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> piece(kPieceSamples);
    while (!stop.load() && samples.size() < kSampleLimit) {
        if (pa_simple_read(pa, piece.data(), piece.size() * 2, &error) < 0) break;
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    pa_simple_free(pa);
    return samples;
}

}  // namespace dictation
