// The WAV file of one recording: a 44-byte header for PCM, one channel,
// 16 kHz, 16 bits, then the samples, little-endian throughout.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dictation {

inline constexpr std::uint32_t kSampleRate = 16000;

// The whole file, built in one allocation of exactly its size.
std::string wav_bytes(std::span<const std::int16_t> samples);

}  // namespace dictation
