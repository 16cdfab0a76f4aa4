/*
 * Draws Dear ImGui draw data with OpenGL 3.3 core. init builds one shader program that multiplies
 * vertex colour by a texture, plus a vertex array whose three attributes follow ImDrawVert. render
 * uploads each draw list into the same two stream buffers and issues one scissored indexed draw
 * per command. shutdown deletes what init made. init needs a current GL context, and render draws
 * nothing while program_ is zero.
 */
#include "os/gl/renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace os {

namespace {

constexpr const char* kVertex = R"(#version 330 core
layout (location = 0) in vec2 Position;
layout (location = 1) in vec2 UV;
layout (location = 2) in vec4 Color;
uniform mat4 ProjMtx;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";

// The output is the vertex colour multiplied by the bound texture's sample at the vertex UV.
constexpr const char* kFragment = R"(#version 330 core
in vec2 Frag_UV;
in vec4 Frag_Color;
uniform sampler2D Texture;
layout (location = 0) out vec4 Out_Color;
void main() {
    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
}
)";

GLuint compile(GLenum type, const char* src) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[512] = {};
        // At most 511 characters of the compile log are printed; returning 0 tells init that this
        // shader failed.
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "Pyrvane: shader: %s\n", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GlRenderer::~GlRenderer() = default;

bool GlRenderer::init() {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment);
    if (vs == 0 || fs == 0) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // Deleting after linking only marks the shaders; they are freed together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (ok == 0) return false;
    loc_tex_ = glGetUniformLocation(program_, "Texture");
    loc_proj_ = glGetUniformLocation(program_, "ProjMtx");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // These formats must match ImDrawVert: two floats of position, two of UV, then four colour
    // bytes normalised by GL_TRUE, so a byte of 255 becomes 1.0.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
    // Unbinding keeps later buffer binds from changing vao_, which still records the element
    // buffer bound above.
    glBindVertexArray(0);
    return true;
}

void GlRenderer::shutdown() {
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
    if (ebo_ != 0) glDeleteBuffers(1, &ebo_);
    if (program_ != 0) glDeleteProgram(program_);
    // Zeroing the names makes a second shutdown do nothing and makes render return early.
    vao_ = vbo_ = ebo_ = program_ = 0;
}

void GlRenderer::render(const ImDrawData* data, int fb_width, int fb_height) {
    // Nothing is drawn for a zero-sized framebuffer, such as a minimised window, or before init.
    if (data == nullptr || fb_width <= 0 || fb_height <= 0 || program_ == 0) return;
    glViewport(0, 0, fb_width, fb_height);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Straight-alpha colours over a premultiplied framebuffer.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);

    const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
    const float t = data->DisplayPos.y, b = data->DisplayPos.y + data->DisplaySize.y;
    // This orthographic projection maps the display rectangle to clip space with y flipped. With
    // DisplayPos (0,0) and size 800×600, x' = x/400 − 1 and y' = 1 − y/300. So x 400 lands at 0,
    // and y 0 lands at the top, at +1.
    const float proj[4][4] = {
        {2.0f / (r - l), 0, 0, 0},
        {0, 2.0f / (t - b), 0, 0},
        {0, 0, -1, 0},
        {(r + l) / (l - r), (t + b) / (b - t), 0, 1},
    };
    glUseProgram(program_);
    glUniform1i(loc_tex_, 0);
    glUniformMatrix4fv(loc_proj_, 1, GL_FALSE, &proj[0][0]);
    glBindVertexArray(vao_);
    // Every command samples from unit 0, which matches the sampler uniform set to 0 above.
    glActiveTexture(GL_TEXTURE0);

    const ImVec2 clip_off = data->DisplayPos;
    const ImVec2 scale = data->FramebufferScale;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        // glBufferData replaces the buffer's contents for each list, so one vbo/ebo pair serves
        // every list in turn.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx), list->IdxBuffer.Data,
                     GL_STREAM_DRAW);
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback != nullptr) {
                // The reset marker is not called, since the render state here is set once before
                // the loop. Any other callback runs in place of a draw.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            // Clip rectangles are in display coordinates, so subtracting DisplayPos and scaling
            // gives framebuffer pixels. With scale 2 and DisplayPos 0, a clip x of 10 becomes 20.
            const float x0 = (cmd.ClipRect.x - clip_off.x) * scale.x,
                        y0 = (cmd.ClipRect.y - clip_off.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - clip_off.x) * scale.x,
                        y1 = (cmd.ClipRect.w - clip_off.y) * scale.y;
            // Empty or inverted clip rectangles draw nothing and are skipped.
            if (x1 <= x0 || y1 <= y0) continue;
            // GL's scissor origin is the bottom-left corner, so the bottom edge comes from y1.
            // With fb_height 600 and y1 500, the box starts at y 100.
            glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(fb_height) - y1),
                      static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
            glBindTexture(GL_TEXTURE_2D,
                          static_cast<GLuint>(reinterpret_cast<std::intptr_t>(cmd.GetTexID())));
            // IdxOffset becomes a byte offset into the element buffer, and VtxOffset is added to
            // every index. This lets large lists draw with 16-bit indices, and the index type
            // follows the size of ImDrawIdx.
            glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                     reinterpret_cast<void*>(cmd.IdxOffset * sizeof(ImDrawIdx)),
                                     static_cast<GLint>(cmd.VtxOffset));
        }
    }
    glBindVertexArray(0);
    // Unbinding the vertex array and turning off scissoring stops later GL drawing from being
    // clipped by ImGui's last rectangle.
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace os
