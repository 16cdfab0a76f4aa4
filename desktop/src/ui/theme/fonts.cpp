/*
 * Keeps one Dear ImGui font atlas of baked (face, size) fonts, plus a process-wide pointer to the
 * bank in use. During a frame, screens call get() or font(). A size that is not baked yet is
 * queued in pending_, and a nearby baked font is scaled to stand in for it. Between frames,
 * bake_pending() adds every queued size, rebuilds the texture and bumps generation_, so the next
 * get() finds the exact font.
 */
#include "ui/theme/fonts.h"

#include <imgui_freetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/assets/embedded.h"

namespace theme {

namespace {

// Read by font(). It is set by set_active_bank and cleared by the destructor of the bank it points
// at.
FontBank* g_bank = nullptr;

// Indexed by the Face value, so its order must follow the Face enumeration.
constexpr std::string_view kFileKeys[kFaceCount] = {
    "font/inter-regular", "font/inter-medium",           "font/inter-semibold",      "font/inter-bold",
    "font/nunito-bold",   "font/jetbrains-mono-regular", "font/jetbrains-mono-bold",
};

constexpr ImWchar kRanges[] = {
    0x0020, 0x017F,  // Basic Latin, Latin-1 Supplement (×, ·, §), Latin Extended-A
    0x2000, 0x206F,  // General Punctuation: – — ‘ ’ “ ” • … ›
    0x20A0, 0x20CF,  // currency signs
    0x2100, 0x214F,  // letterlike symbols (™)
    0x2190, 0x21FF,  // arrows: → ↗ ↩
    0x2200, 0x22FF,  // mathematical operators (−, ≤)
    0x2300, 0x23FF,  // technical symbols (⌘, ⏎)
    0x2500, 0x259F,  // box drawing and blocks, as terminals print them
    0x25A0, 0x25FF,  // geometric shapes (○, ●, ▶)
    0x2713, 0x2718,  // check marks and crosses (✓)
    0,
};

int to_centi(float size) { return static_cast<int>(std::lround(size * 100.0f)); }

}  // namespace

std::string_view font_file_key(Face f) { return kFileKeys[static_cast<std::size_t>(f)]; }

std::array<Face, 2> family_chain(Face f) { return {f, Face::Regular}; }

const ImWchar* glyph_ranges() { return kRanges; }

// Before the first bake there is no font, so the requested size stands in for both metrics.
float FontRef::row_height() const { return font == nullptr ? size : (font->Ascent - font->Descent) * scale; }

float FontRef::ascent() const { return font == nullptr ? size : font->Ascent * scale; }

namespace {
std::atomic<std::uint64_t> g_bank_serial{0};
}  // namespace

// Being atomic and pre-incremented, the counter gives the first bank serial 1 and every later bank
// a new number.
FontBank::FontBank(float density) : density_(density), serial_(++g_bank_serial) {
    atlas_.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas_.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas_.Flags |= ImFontAtlasFlags_NoMouseCursors;
    atlas_.TexDesiredWidth = 2048;
}

FontBank::~FontBank() {
    // Clears the global only when it points here, so destroying an inactive bank leaves the active
    // one in place.
    if (g_bank == this) g_bank = nullptr;
}

const FontBank::Baked* FontBank::find(Face face, int centi) const {
    for (const Baked& b : baked_) {
        if (b.face == face && b.centi == centi) return &b;
    }
    return nullptr;
}

void FontBank::want(Face face, float size) {
    const int centi = to_centi(size);
    // Zero and negative sizes are not queued, nor are sizes already baked. The pending_ check
    // stops a size that is asked for every frame from being queued twice.
    if (centi <= 0 || find(face, centi) != nullptr) return;
    if (std::find(pending_.begin(), pending_.end(), std::pair{face, centi}) == pending_.end()) {
        pending_.emplace_back(face, centi);
    }
}

FontRef FontBank::get(Face face, float size) {
    const int centi = to_centi(size);
    // Exact hit. scale maps baked pixels to requested points: 12.5 points on a font of FontSize 13
    // gives about 0.96.
    if (const Baked* b = find(face, centi)) return {b->font, size, size / b->font->FontSize};
    want(face, size);
    // Stand-in for this frame: the nearest baked size of the face, else of
    // any face, else nothing at all (before the first bake).
    const Baked* best = nullptr;
    for (const Baked& b : baked_) {
        const bool same = b.face == face;
        // Any font beats none, and a font of the requested face beats one of another face. Between
        // two of equal standing, the nearer centi wins. Asking for Bold 13 with Regular 12.5 and
        // Bold 17 baked picks Bold 17, scaled by 13 over its FontSize.
        if (best == nullptr || (same && best->face != face) ||
            (same == (best->face == face) && std::abs(b.centi - centi) < std::abs(best->centi - centi))) {
            best = &b;
        }
    }
    if (best == nullptr) return {nullptr, size, 1.0f};
    return {best->font, size, size / best->font->FontSize};
}

bool FontBank::bake_pending() {
    // False tells the caller that the atlas and its texture are unchanged.
    if (pending_.empty()) return false;
    for (auto [face, centi] : pending_) {
        const float size = static_cast<float>(centi) / 100.0f;
        // FreeType takes whole pixel sizes: bake at the next whole pixel and
        // draw scaled by size / pixels.
        const float pixels = std::ceil(size * density_ - 0.01f);
        ImFont* font = nullptr;
        // The first pass adds the face's own font. The second merges the Regular face into it, so
        // that font's glyphs fill the gaps. font keeps the first AddFont result, which the merged
        // glyphs join.
        for (Face part : family_chain(face)) {
            if (font != nullptr && part == face) continue;
            const auto bytes = embedded::file(font_file_key(part));
            ImFontConfig cfg;
            cfg.FontData = const_cast<std::uint8_t*>(bytes.data());
            cfg.FontDataSize = static_cast<int>(bytes.size());
            // The bytes stay owned by the embedded store; false keeps the atlas from freeing them.
            cfg.FontDataOwnedByAtlas = false;
            cfg.SizePixels = pixels;
            cfg.GlyphRanges = kRanges;
            cfg.MergeMode = font != nullptr;
            cfg.EllipsisChar = 0x2026;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s %.2f", static_cast<int>(family_of(face).size()),
                          family_of(face).data(), size);
            ImFont* added = atlas_.AddFont(&cfg);
            if (font == nullptr) font = added;
            if (face == Face::Regular) break;  // its chain is itself twice
        }
        font->Scale = size / pixels;
        baked_.push_back({face, centi, font});
    }
    pending_.clear();
    // The whole texture is rebuilt, older fonts included, which is why generation_ changes here.
    atlas_.ClearTexData();
    atlas_.Build();
    ++generation_;
    return true;
}

FontBank* active_bank() { return g_bank; }

void set_active_bank(FontBank* bank) { g_bank = bank; }

FontRef font(Face face, float size) {
    // With no active bank, callers get the same null result as from a bank before its first bake.
    if (g_bank == nullptr) return {nullptr, size, 1.0f};
    return g_bank->get(face, size);
}

}  // namespace theme
