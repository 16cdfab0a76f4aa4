// The pictures that travel inside the program, made into the toolkit's
// textures once, on the first frame: one picture per agent kind, the logo
// (plain, idle and its shadow), the vesmark mark and three provider marks.
// The application keeps the record for its whole life and hands it to every
// window; the fixture renderer builds its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "ui/assets/image.h"
#include "ui/assets/texture.h"

namespace assets {

struct Assets {
    Texture logo;                                      // "logo": the logo as decoded, 1254 x 1254
    Texture logo_idle;                                 // "logo/idle": colours pulled 45 % towards grey
    Texture logo_shadow;                               // "logo/shadow": blurred white silhouette, 240 x 240
    Texture mark;                                      // "vesmark": the vesmark kind picture again, 256 x 256
    Texture google;                                    // "brands/google", 52 x 52
    Texture github;                                    // "brands/github", 52 x 52
    Texture apple;                                     // "brands/apple-authored", 52 x 52
    std::unordered_map<std::string, Texture> harness;  // kind id -> "harness/<id>"
    TextureSink* sink = nullptr;  // the store that made them; pictures loaded later (previews) go there too
};

// One agent kind's picture as the program carries it.
struct KindImage {
    std::string_view key;  // agent kind id
    int width;             // pixels
    int height;            // pixels
    int channels;          // 3: stored as RGB (opaque), 4: RGBA
};
// The 18 kinds in the order they are built.
inline constexpr std::array<KindImage, 18> kKindImages = {{
    {"claude", 128, 128, 4},
    {"codex", 128, 128, 4},
    {"gemini", 128, 128, 4},
    {"opencode", 128, 128, 4},
    {"pi", 128, 128, 4},
    {"vesmark", 256, 256, 3},
    {"grok", 128, 128, 4},
    {"cursor", 128, 128, 4},
    {"copilot", 128, 128, 4},
    {"qwen", 128, 126, 4},
    {"goose", 128, 128, 4},
    {"aider", 128, 128, 3},
    {"amp", 128, 128, 4},
    {"kimi", 128, 128, 4},
    {"droid", 128, 128, 3},
    {"crush", 128, 128, 3},
    {"auggie", 128, 128, 4},
    {"muse", 128, 128, 3},
}};

// Side of the rasterised provider marks, pixels.
inline constexpr int kMarkSide = 52;

// The embedded PNG bytes of a kind's picture (empty for an unknown key).
std::span<const std::uint8_t> kind_png(std::string_view key);

// Decodes embedded picture bytes and registers them under the name. Fails
// with "bundled image {name}: {decoder's message}".
pv::Result<Texture> load_png(TextureSink& sink, std::string_view name, std::span<const std::uint8_t> bytes);

// Renders an SVG text into 52 x 52 pixels, fitted and centred, its
// proportions kept, unmultiplied. Fails with "bundled SVG {name}: {message}"
// or "brand pixmap".
pv::Result<Image> render_svg(std::string_view name, std::string_view svg);
// render_svg, registered under the name.
pv::Result<Texture> rasterise_svg(TextureSink& sink, std::string_view name, std::string_view svg);

// The logo's shadow: resized to 96 x 96 (triangle filter), set as a white
// silhouette with its alpha in the middle of a 240 x 240 transparent white
// canvas, blurred with sigma 24.
Image logo_shadow_of(const Image& logo);
// The idle logo: each colour channel pulled 45 % towards the pixel's
// luminance (0.2126 R + 0.7152 G + 0.0722 B), alpha kept.
Image idle_of(const Image& logo);

// Builds every texture, in the fixed order. A failure is a broken build: the
// caller stops the program with the error's message.
pv::Result<Assets> load_images(TextureSink& sink);

}  // namespace assets
