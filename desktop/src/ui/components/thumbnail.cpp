/*
 * Builds, caches and draws picture thumbnails. thumbnail_entry looks a path up in the Thumbnails
 * table. On a miss it calls load, which reads and decodes the file, scales it to thumbnail_size
 * and hands the result to the texture sink. The outcome, a texture or an empty optional, is
 * stored, so each path is decoded at most once. thumbnail paints a rounded square and samples the
 * texture through thumbnail_crop so only the centred square shows, or paints the Photo icon when
 * the entry is empty.
 */
#include "ui/components/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "ui/a11y/recorder.h"
#include "ui/assets/image.h"
#include "ui/assets/picture_codec.h"
#include "ui/paint/shapes.h"
#include "ui/theme/icons.h"

namespace components {

namespace {

// Longest side of a scaled thumbnail, in pixels.
constexpr float kLimit = 160;

std::optional<assets::Texture> load(assets::TextureSink& sink, std::string_view path) {
    std::ifstream in{std::string(path), std::ios::binary};
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    auto img = assets::decode_picture(bytes);  // refuses a picture too large to decode
    // Sides that are zero or negative are turned away here, so thumbnail_size is never asked to
    // divide by zero.
    if (!img || img->width <= 0 || img->height <= 0) return std::nullopt;
    const ImVec2 sz = thumbnail_size(img->width, img->height);
    // Each side is held to at least 1 pixel: a 1000 x 2 picture scales by 0.16 to 160 x 0.32,
    // which rounds to 0 and becomes 1.
    const assets::Image small = assets::resize(*img, std::max(1, static_cast<int>(sz.x)),
                                               std::max(1, static_cast<int>(sz.y)), assets::Filter::Triangle);
    return sink.create("thumbnail-" + std::string(path), small);
}

}  // namespace

ImVec2 thumbnail_size(int w, int h) {
    // Taking the smaller factor makes both sides fit: 320 x 200 gives min(0.5, 0.8) = 0.5, so 160
    // x 100.
    const float f = std::min(kLimit / static_cast<float>(w), kLimit / static_cast<float>(h));
    return ImVec2(std::round(static_cast<float>(w) * f), std::round(static_cast<float>(h) * f));
}

ImRect thumbnail_crop(int w, int h) {
    const float a = static_cast<float>(std::min(w, h));
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Normalised corners of the centred square: for 300 x 200, a = 200, so u runs from 50/300 to
    // 250/300 and v runs from 0 to 1.
    return ImRect(ImVec2((fw - a) / (2 * fw), (fh - a) / (2 * fh)),
                  ImVec2((fw + a) / (2 * fw), (fh + a) / (2 * fh)));
}

const std::optional<assets::Texture>& thumbnail_entry(Thumbnails& table, assets::TextureSink& sink,
                                                      std::string_view path) {
    auto it = table.by_path.find(path);
    // A failed load is stored too, as an empty optional, so a broken file is not read again on
    // later frames.
    if (it == table.by_path.end()) it = table.by_path.emplace(std::string(path), load(sink, path)).first;
    return it->second;
}

Response thumbnail(Thumbnails& table, assets::TextureSink& sink, std::string_view path, float size) {
    Response r = allocate(make_id(path), ImVec2(size, size));
    ImDrawList* l = ImGui::GetWindowDrawList();
    paint::draw(l, paint::RectShape{r.rect, 7, theme::kFaintFill, {}});
    const auto& entry = thumbnail_entry(table, sink, path);
    if (entry) {
        const ImRect uv = thumbnail_crop(entry->width, entry->height);
        paint::draw(l, paint::ImageShape{entry->id, r.rect, uv.Min, uv.Max, 7});
    } else {
        ImRect inner = r.rect;
        inner.Expand(-0.3f * size);
        paint::Painter p(l);
        theme::paint_icon(p, inner, theme::IconKind::Photo, theme::kSecondaryText);
    }
    paint::draw(l, paint::RectShape{r.rect, 7, std::nullopt, {1.0f, theme::kHairline}});
    a11y::record_item(a11y::Role::Image, path);
    return r;
}

}  // namespace components
