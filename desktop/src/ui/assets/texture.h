// Named textures of the GUI toolkit. The pictures are decoded on the CPU and
// handed to a sink that makes textures of them: the window layer's OpenGL
// store in the program, a recording sink in tests.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/assets/image.h"

namespace assets {

struct Texture {
    ImTextureID id = nullptr;  // the toolkit's id (an OpenGL texture name)
    int width = 0;             // pixels
    int height = 0;            // pixels
};

class TextureSink {
public:
    virtual ~TextureSink() = default;
    // Registers an unmultiplied RGBA image under a name, with linear
    // filtering, clamped edges and no mipmaps; a name registered again is
    // replaced.
    virtual Texture create(std::string_view name, const Image& image) = 0;
};

}  // namespace assets
