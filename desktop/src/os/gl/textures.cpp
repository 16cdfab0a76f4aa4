/*
 * Uploads pictures and the font atlas as GL textures and keeps track of them by name. create fills
 * a named texture, reusing that name's texture object if it already has one. find looks a name up,
 * sync_fonts uploads the atlas again only when the bank's generation has changed, and clear
 * deletes everything. The GL name travels inside ImTextureID, so name_of and id_of must stay exact
 * inverses or draw commands sample the wrong texture. Each upload leaves its texture bound to
 * GL_TEXTURE_2D.
 */
#include "os/gl/textures.h"

#include <cstdint>

namespace os {

namespace {

// A GL name such as 7 is stored as the pointer value 7 and read back as 7; the two casts must stay
// paired.
GLuint name_of(ImTextureID id) { return static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id)); }
ImTextureID id_of(GLuint name) { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(name)); }

// MAX_LEVEL 0 makes the texture complete from level 0 alone, so LINEAR minification works without
// mipmaps ever being uploaded.
void set_params() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

}  // namespace

assets::Texture GlTextureStore::create(std::string_view name, const assets::Image& image) {
    GLuint tex = 0;
    // A name seen before keeps its texture object, so ids already handed out show the new pixels.
    if (auto it = named_.find(name); it != named_.end()) {
        tex = name_of(it->second.id);
    } else {
        glGenTextures(1, &tex);
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    set_params();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    glFlush();  // other contexts of the group see it from their next bind
    const assets::Texture t{id_of(tex), image.width, image.height};
    named_[std::string(name)] = t;
    return t;
}

assets::Texture GlTextureStore::find(std::string_view name) const {
    auto it = named_.find(name);
    return it == named_.end() ? assets::Texture{} : it->second;
}

void GlTextureStore::sync_fonts(theme::FontBank& bank) {
    // The generation starts as all ones, so the first call uploads; a zero texture (after clear)
    // forces an upload even when the generation matches.
    if (bank.generation() == font_generation_ && font_texture_ != 0) return;
    ImFontAtlas* atlas = bank.atlas();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
    if (font_texture_ == 0) glGenTextures(1, &font_texture_);
    glBindTexture(GL_TEXTURE_2D, font_texture_);
    set_params();
    // One coverage channel, read as white with that alpha.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // Alpha8 rows are one byte per pixel, so a 5-pixel-wide atlas has 5-byte rows; alignment 1
    // reads them without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glFlush();
    // The id goes into the atlas, so glyph draws sample this texture.
    atlas->SetTexID(id_of(font_texture_));
    font_generation_ = bank.generation();
}

void GlTextureStore::clear() {
    for (auto& [name, t] : named_) {
        GLuint tex = name_of(t.id);
        glDeleteTextures(1, &tex);
    }
    named_.clear();
    // Resetting to 0 makes the next sync_fonts create and upload a fresh atlas texture.
    if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
    font_texture_ = 0;
}

}  // namespace os
