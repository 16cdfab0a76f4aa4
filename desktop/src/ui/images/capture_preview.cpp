/*
 * Loads a screenshot preview texture and caches it by path in a PicturePreview slot.
 * capture_preview compares the requested path with the slot's. When the path differs and a sink is
 * present, it clears the slot, reads and decodes the file through read_picture, and stores either
 * the texture's id and size or the failure text. Later calls with the same path answer from the
 * slot without reading the file.
 */
#include "ui/images/capture_preview.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ui/assets/picture_codec.h"

namespace images {

namespace {

pv::Result<assets::Image> read_picture(std::string_view path) {
    std::ifstream in{std::filesystem::path(path), std::ios::binary};
    if (!in) return pv::Error("unreadable");
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    return assets::decode_picture(bytes);
}

}  // namespace

pv::Result<assets::Texture> capture_preview(model::PicturePreview& slot, assets::TextureSink* sink,
                                            std::string_view path) {
    // The two paths are compared as filesystem paths rather than as raw strings.
    const bool same = slot.path && std::filesystem::path(*slot.path) == std::filesystem::path(path);
    // With no sink, a new path is not loaded and the slot keeps the previous path's contents.
    if (!same && sink != nullptr) {
        slot.path = std::string(path);
        slot.picture.reset();
        slot.error.reset();
        auto picture = read_picture(path);
        if (picture.ok()) {
            const assets::Texture t = sink->create("capture-preview", *picture);
            slot.picture =
                model::PicturePreview::Loaded{reinterpret_cast<std::uintptr_t>(t.id), t.width, t.height};
        } else {
            slot.error = std::string(kPreviewFailedText);
        }
    }
    // A new path with no sink skips this block and ends in kPreviewNotReadyText.
    if (same || sink != nullptr) {
        if (slot.picture)
            return assets::Texture{reinterpret_cast<ImTextureID>(slot.picture->texture), slot.picture->width,
                                   slot.picture->height};
        if (slot.error) return pv::Error(*slot.error);
    }
    return pv::Error(std::string(kPreviewNotReadyText));
}

}  // namespace images
