/*
 * Encodes mono 16-bit PCM samples as WAV bytes, writing each header field little-endian through
 * put_u16 and put_u32.
 */
#include "speech/wav.h"

namespace dictation {
namespace {

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string wav_bytes(std::span<const std::int16_t> samples) {
    // The data takes two bytes per sample, and the RIFF size adds the 36 header bytes that follow
    // its own field. One second, 16000 samples, gives 32000 and 32036; the byte rate is likewise
    // 32000.
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + std::size_t{data_size});
    out += "RIFF";
    put_u32(out, data_size + 36);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // channels
    put_u32(out, kSampleRate);
    put_u32(out, kSampleRate * 2);
    put_u16(out, 2);   // bytes per frame
    put_u16(out, 16);  // bits per sample
    out += "data";
    put_u32(out, data_size);
    for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace dictation
