// PNG encoding of captured pictures through libpng, tuned for screens: fast
// compression and one cheap row filter, so that a 4K display encodes in a
// fraction of the time a thorough encoder takes, at a size still far under
// the screenshot limit.
//
// Threads: any thread; no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace os {

// The PNG bytes of `rgba` (width x height pixels, 4 bytes each, rows top to
// bottom). The picture is opaque, so the file stores RGB. Fails with the
// encoder's message.
pv::Result<std::vector<std::uint8_t>> encode_screen_png(std::uint32_t width, std::uint32_t height,
                                                        std::span<const std::uint8_t> rgba);

}  // namespace os
