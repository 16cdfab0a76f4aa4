// The program's fonts: seven embedded files, each drawn as a family whose
// chain is that font followed by Inter Regular (a glyph the first font lacks
// comes from Inter Regular). Dear ImGui bakes every font at one pixel size into
// a texture atlas, so the bank bakes each (face, size) that the screens ask for
// and keeps one atlas for every window of the process.
//
// Threads: UI thread only. bake_pending() must run outside any frame of any
// context that shares the atlas (the window system calls it before frames).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/theme/face.h"

namespace theme {

// The embedded font file of a face (its key in embedded::file).
std::string_view font_file_key(Face f);

// The family chain of a face, first match wins: the face's own font, then
// Inter Regular. (Inter Regular's family lists the same font twice.)
std::array<Face, 2> family_chain(Face f);

// Glyph ranges baked for every font (pairs of first and last code point,
// zero-terminated): Latin-1 and Latin Extended-A, General Punctuation ("…",
// "—", curly quotes, "•", "›"), currency, letterlike symbols, arrows,
// mathematical operators, technical symbols, box drawing, geometric shapes
// and the check marks.
const ImWchar* glyph_ranges();

// A font ready to draw: the baked font and what one of its pixels measures
// in points at the requested size.
struct FontRef {
    ImFont* font = nullptr;  // baked font (never null once the bank has baked)
    float size = 0;          // requested size in points
    float scale = 1;         // points per baked pixel: size / font->FontSize

    // Row height in points: the font's ascent minus its descent, scaled.
    float row_height() const;
    // Ascent in points.
    float ascent() const;
};

class FontBank {
public:
    // density: pixels per point (1 or 2) at which glyphs are rasterised.
    explicit FontBank(float density = 1.0f);
    ~FontBank();
    FontBank(const FontBank&) = delete;
    FontBank& operator=(const FontBank&) = delete;

    ImFontAtlas* atlas() { return &atlas_; }
    float density() const { return density_; }

    // The font for a face and size in points. A size not baked yet is queued
    // and, for this frame, the nearest baked size of the face stands in.
    FontRef get(Face face, float size);

    // Queues a size so the next bake_pending() includes it.
    void want(Face face, float size);

    // Bakes every queued size and rebuilds the atlas; true when it changed.
    // Never inside a frame.
    bool bake_pending();

    // Counts atlas rebuilds; the renderer uploads the texture again when it changes.
    std::uint64_t generation() const { return generation_; }
    // A number no other bank of the process has (caches of laid-out text
    // tell banks apart by it, as an address can be reused).
    std::uint64_t serial() const { return serial_; }

    // Number of baked (face, size) fonts.
    std::size_t baked_count() const { return baked_.size(); }

private:
    struct Baked {
        Face face;     // the face
        int centi;     // size in hundredths of a point
        ImFont* font;  // its font in the atlas
    };
    const Baked* find(Face face, int centi) const;

    ImFontAtlas atlas_;
    float density_;
    std::vector<Baked> baked_;
    std::vector<std::pair<Face, int>> pending_;
    std::uint64_t generation_ = 0;
    std::uint64_t serial_;
};

// The bank that install_fonts set up for this process (every window shares
// it), or null before.
FontBank* active_bank();
void set_active_bank(FontBank* bank);

// The font for a face and size from the active bank.
FontRef font(Face face, float size);

}  // namespace theme
