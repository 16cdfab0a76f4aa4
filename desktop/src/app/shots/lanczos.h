// Scaling a picture with the Lanczos filter of radius 3 (separable, in two
// passes), as the upload shrinking asks for.
//
// Threads: any; nothing is shared.
#pragma once

#include "ui/assets/image.h"

namespace shots {

// The picture scaled to width x height pixels (both at least 1); the edges
// are clamped and each channel is filtered on its own.
assets::Image lanczos3_resize(const assets::Image& picture, int width, int height);

}  // namespace shots
