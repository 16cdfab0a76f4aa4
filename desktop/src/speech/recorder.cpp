/*
 * Runs a capture body on its own thread and hands its outcome back through a RecorderState,
 * guarded by `mu` and `cv`. The thread holds its own shared_ptr to that state, so the state
 * outlives a detached thread. start_recorder waits for the first start signal. Only on Recording
 * does it return a Recorder that owns the thread and a WAV path. stop_and_take and let_go set the
 * stop flag, wait at most kStopWait in join_within, then join or detach. Errors travel as message
 * text, which mic_error_of maps back.
 */
#include "speech/recorder.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "common/random_uuid.h"
#include "os/folders.h"

namespace fs = std::filesystem;

namespace dictation {

// `stop` is read by the body without the lock; every other field is read and written under `mu`.
struct RecorderState {
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    std::optional<StartSignal> signal;  // the first signal sent
    bool ended = false;                 // the body returned or threw
    std::optional<CaptureResult> result;
    bool crashed = false;
};

std::string_view mic_error_text(MicError e) {
    return e == MicError::Denied ? kMicrophoneDenied : kNoMicrophone;
}

// The match is on exact text, so only messages built from mic_error_text map back.
std::optional<MicError> mic_error_of(const pv::Error& e) {
    if (e.message == kNoMicrophone) return MicError::NotFound;
    if (e.message == kMicrophoneDenied) return MicError::Denied;
    return std::nullopt;
}

fs::path dictation_folder() { return os::local_data_dir() / "dictation"; }

Recorder::Recorder(fs::path wav_path, std::shared_ptr<RecorderState> state, std::thread thread)
    : wav_path_(std::move(wav_path)), state_(std::move(state)), thread_(std::move(thread)) {}

// The moved-from handle ends with no thread, no state and an empty path, so its destructor neither
// waits nor deletes a file.
Recorder::Recorder(Recorder&& o) noexcept
    : wav_path_(std::move(o.wav_path_)), state_(std::move(o.state_)), thread_(std::move(o.thread_)) {
    o.thread_.reset();
    o.wav_path_.clear();
}

Recorder& Recorder::operator=(Recorder&& o) noexcept {
    if (this != &o) {
        // The recording this handle held is stopped and its file removed before the other's is
        // taken over.
        let_go();
        wav_path_ = std::move(o.wav_path_);
        state_ = std::move(o.state_);
        thread_ = std::move(o.thread_);
        o.thread_.reset();
        o.wav_path_.clear();
    }
    return *this;
}

Recorder::~Recorder() { let_go(); }

namespace {

// Waits for the recorder thread to end, at most `limit`; then joins it, or
// leaves it (holding its own share of the state) when it is stuck in the
// sound server.
bool join_within(std::thread& thread, RecorderState& state, std::chrono::milliseconds limit) {
    bool ended;
    {
        std::unique_lock lock(state.mu);
        // wait_for with a predicate returns false on timeout. A detached thread then runs on,
        // holding its own copy of the state.
        ended = state.cv.wait_for(lock, limit, [&] { return state.ended; });
    }
    if (!thread.joinable()) return ended;
    if (ended) {
        thread.join();
    } else {
        thread.detach();
    }
    return ended;
}

}  // namespace

// The removal error is ignored, so a WAV file that was never written is fine.
void Recorder::let_go() {
    if (state_) state_->stop = true;
    if (thread_) {
        join_within(*thread_, *state_, kStopWait);
        thread_.reset();
    }
    if (!wav_path_.empty()) {
        std::error_code ec;
        fs::remove(wav_path_, ec);
    }
}

pv::Result<std::vector<std::int16_t>> Recorder::stop_and_take() {
    if (state_) state_->stop = true;
    // thread_ is reset after the first call, so a second call lands here.
    if (!thread_) return pv::Error("not recording");
    const bool ended = join_within(*thread_, *state_, kStopWait);
    thread_.reset();
    // The thread may still write its result, so nothing in the state is read.
    if (!ended) return pv::Error(std::string(kRecorderStopped));
    std::lock_guard lock(state_->mu);
    if (state_->crashed || !state_->result) return pv::Error("the recorder crashed");
    if (auto* mic = std::get_if<MicError>(&*state_->result))
        return pv::Error(std::string(mic_error_text(*mic)));
    return std::move(std::get<std::vector<std::int16_t>>(*state_->result));
}

pv::Result<Recorder> start_recorder(const fs::path& folder, CaptureBody body) {
    auto state = std::make_shared<RecorderState>();
    std::thread thread([state, body = std::move(body)] {
        // Only the first signal is stored and notified; later calls return at once.
        SignalStart signal = [&state](StartSignal s) {
            std::lock_guard lock(state->mu);
            if (state->signal) return;
            state->signal = s;
            state->cv.notify_all();
        };
        std::optional<CaptureResult> result;
        bool crashed = false;
        // Catching every exception keeps `ended` reachable, so waiters wake instead of timing out.
        try {
            result = body(state->stop, signal);
        } catch (...) {
            crashed = true;
        }
        std::lock_guard lock(state->mu);
        state->result = std::move(result);
        state->crashed = crashed;
        state->ended = true;
        state->cv.notify_all();
    });
    std::optional<StartSignal> signal;
    {
        std::unique_lock lock(state->mu);
        // Wakes on a signal or on the body's end. On timeout `signal` stays empty.
        state->cv.wait_for(lock, kStartWait, [&] { return state->signal.has_value() || state->ended; });
        signal = state->signal;
    }
    if (signal != StartSignal::Recording) {
        state->stop = true;
        // The thread holds its own share of the state; when it is stuck in
        // the sound server it is left to end on its own.
        bool ended;
        {
            std::lock_guard lock(state->mu);
            ended = state->ended;
        }
        // After any signal the thread is joined, however long the body then takes to return.
        // Without a signal, a thread that has not ended is detached.
        if (ended || signal) {
            thread.join();
        } else {
            thread.detach();
        }
        if (!signal) return pv::Error(std::string(kRecorderStopped));
        return pv::Error(std::string(
            mic_error_text(*signal == StartSignal::CannotOpen ? MicError::Denied : MicError::NotFound)));
    }
    // Only the name is chosen here. Neither the folder nor the file is created.
    return Recorder(folder / (pv::random_uuid_hex() + ".wav"), std::move(state), std::move(thread));
}

pv::Result<Recorder> start_recorder() { return start_recorder(dictation_folder(), capture_microphone); }

}  // namespace dictation
