// Draws the toolkit's draw lists with OpenGL 3.3 core. One renderer per GL
// context (vertex arrays are not shared between contexts); every texture it
// samples, the font atlas included, lives in the shared GL namespace.
//
// Threads: UI thread only, with its GL context current.
#pragma once

#include <imgui.h>

#include "os/gl/gl.h"

namespace os {

class GlRenderer {
public:
    GlRenderer() = default;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;
    ~GlRenderer();

    // Creates the program and buffers in the current GL context; false when
    // the shaders do not build.
    bool init();
    // Frees them; the context that made them must be current.
    void shutdown();

    // Draws the frame into the bound framebuffer of fb_width x fb_height pixels.
    void render(const ImDrawData* data, int fb_width, int fb_height);

private:
    GLuint program_ = 0;
    GLint loc_tex_ = -1;
    GLint loc_proj_ = -1;
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLuint ebo_ = 0;
};

}  // namespace os
