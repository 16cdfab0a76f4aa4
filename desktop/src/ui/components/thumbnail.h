// Thumbnails of picture files: decoded once per path on first use, kept at
// most 160 x 160 pixels, drawn cropped to their centred square.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/assets/texture.h"
#include "ui/components/response.h"

namespace components {

// The table kept in the view state: path -> thumbnail texture, or none when
// decoding failed (never retried).
struct Thumbnails {
    std::map<std::string, std::optional<assets::Texture>, std::less<>> by_path;  // not saved
};

// The size a picture of w x h is scaled to: each side times
// min(160 / w, 160 / h), rounded (a smaller picture is enlarged).
ImVec2 thumbnail_size(int w, int h);

// Texture coordinates of the centred square of a w x h picture.
ImRect thumbnail_crop(int w, int h);

// Decodes the file into the table when it has no entry yet.
const std::optional<assets::Texture>& thumbnail_entry(Thumbnails& table, assets::TextureSink& sink,
                                                      std::string_view path);

// A click-sensitive square of side size with the picture (or the Photo
// placeholder when it does not decode) and a hairline outline.
Response thumbnail(Thumbnails& table, assets::TextureSink& sink, std::string_view path, float size);

}  // namespace components
