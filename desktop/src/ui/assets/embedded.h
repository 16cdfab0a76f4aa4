// Files that travel inside the program: the fonts, the art and the provider
// marks, compiled in at build time (desktop/CMakeLists.txt lists them).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace embedded {

// The bytes of the embedded file with that key ("font/inter-regular",
// "image/kind/claude", "image/logo", "svg/google"), or an empty span for an
// unknown key. The bytes live as long as the program; one NUL byte follows
// each file (so an SVG text can be handed on as a C string).
std::span<const std::uint8_t> file(std::string_view key);

}  // namespace embedded
