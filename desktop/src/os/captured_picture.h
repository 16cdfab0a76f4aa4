// A picture of a display as a screen capture took it. It is shared read-only
// between the worker that took it and the UI thread, so it travels behind a
// shared pointer. The capture code fills it in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace os {

struct CapturedPicture {
    std::uint32_t width = 0;         // in pixels
    std::uint32_t height = 0;        // in pixels
    std::vector<std::uint8_t> rgba;  // row by row, 4 bytes a pixel
};

using SharedPicture = std::shared_ptr<const CapturedPicture>;

}  // namespace os
