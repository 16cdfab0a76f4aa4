// Times one 8 MiB phone message through the whole frame path: chunked into
// 129 frames, each frame sealed as a Noise transport message, opened again and
// put back together by a reassembler. Prints the best and the median of 9 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "mobile/frames.h"
#include "mobile/noise.h"

namespace {

constexpr int kRuns = 9;
constexpr std::size_t kMessageBytes = 8 * 1024 * 1024;

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    // The bytes come from the index (i * 31, plus one more for each 8 KiB step), so the content
    // varies across the whole buffer.
    std::vector<std::uint8_t> message(kMessageBytes);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 31 + (i >> 13));

    mobile::noise::Key k1{}, k2{};
    k1.fill(0x11);
    k2.fill(0x22);
    // The phone takes the same two keys in swapped order, which lets each frame the host seals be
    // opened by the phone.
    auto host = mobile::noise::TransportState::from_keys(k1, k2);
    auto phone = mobile::noise::TransportState::from_keys(k2, k1);

    std::vector<double> ms;
    std::size_t frames_seen = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Each run times the chunking and a fresh reassembler as well as the crypto.
        const auto start = Clock::now();
        mobile::frames::Reassembler reassembler;
        const auto frames = mobile::frames::chunk_message(mobile::frames::kReply, 9, message);
        frames_seen = frames.size();
        bool complete = false;
        for (const auto& frame : frames) {
            auto sealed = mobile::noise::encrypt(host, frame);
            if (!sealed.ok()) return std::fprintf(stderr, "encrypt: %s\n", sealed.error().message.c_str()), 1;
            auto opened = mobile::noise::decrypt(phone, *sealed);
            if (!opened.ok()) return std::fprintf(stderr, "%s\n", opened.error().message.c_str()), 1;
            auto got = reassembler.push(*opened);
            if (!got.ok()) return std::fprintf(stderr, "reassemble: %s\n", got.error().message.c_str()), 1;
            // The reassembler gives a message only once its last frame arrives; that message must
            // match the original byte for byte.
            if (got->has_value()) complete = (*got)->bytes == message;
        }
        // The time is recorded before the whole-message check, so a failed run still exits with an
        // error.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!complete) return std::fprintf(stderr, "the message did not come back whole\n"), 1;
    }
    // After sorting, front() is the best run and ms[9 / 2] = ms[4] is the fifth of nine, the
    // median.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "phone frames: one 8 MiB message in %zu frames chunked, sealed, opened and reassembled: "
        "best %.1f ms, median %.1f ms (%d runs)\n",
        frames_seen, ms.front(), ms[ms.size() / 2], kRuns);
    return 0;
}
