// The program's textures in the shared GL namespace: the font atlas (one for
// every window) and the named pictures.
//
// Threads: UI thread only, with a GL context of the share group current.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "os/gl/gl.h"
#include "ui/assets/texture.h"
#include "ui/theme/fonts.h"

namespace os {

class GlTextureStore : public assets::TextureSink {
public:
    GlTextureStore() = default;
    GlTextureStore(const GlTextureStore&) = delete;
    GlTextureStore& operator=(const GlTextureStore&) = delete;

    assets::Texture create(std::string_view name, const assets::Image& image) override;

    // The texture registered under a name, or an empty one.
    assets::Texture find(std::string_view name) const;

    // Uploads the font atlas when the bank rebuilt it since the last call and
    // points the atlas at its texture.
    void sync_fonts(theme::FontBank& bank);

    // Deletes every texture.
    void clear();

private:
    std::map<std::string, assets::Texture, std::less<>> named_;
    GLuint font_texture_ = 0;
    std::uint64_t font_generation_ = ~std::uint64_t{0};
};

}  // namespace os
