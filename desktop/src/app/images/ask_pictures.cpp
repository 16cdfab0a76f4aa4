/*
 * Turns attached picture files into the JPEGs a question sends, and writes the note that lists
 * their stored paths. A single picture goes through the upload shrink. Two or more are decoded in
 * parallel, made opaque and handed to ladder_for_ask, which encodes them all at each AskStep in
 * turn until their total fits the limit. Each vector of jthreads is destroyed at the end of its
 * block, which joins the threads; each thread writes only its own slot.
 */
#include "app/images/ask_pictures.h"

#include <algorithm>
#include <thread>

#include "app/images/store.h"
#include "app/shots/shrink.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "ui/assets/picture_codec.h"

namespace images {

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

assets::Image scaled_for_step(const assets::Image& picture, int side) {
    const int longer = std::max(picture.width, picture.height);
    // A picture whose longer side already fits is returned as it is. Otherwise both sides are
    // scaled by side/longer, so a 4000x3000 picture at side 1280 asks scaled_side for 1280 and
    // 960.
    if (longer <= side) return picture;
    const auto scaled = [&](int length) {
        return assets::scaled_side(static_cast<float>(length) * static_cast<float>(side) /
                                   static_cast<float>(longer));
    };
    return assets::resize(picture, scaled(picture.width), scaled(picture.height), assets::Filter::Triangle);
}

void make_opaque(assets::Image& picture) {
    // Index 3 of every four bytes is an RGBA pixel's alpha; setting it to 255 drops the
    // transparency before JPEG encoding.
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
}

// The picture of a file, decoded (format from its first bytes, else from
// its extension) and opaque: the JPEGs carry no alpha, so the colours are
// taken as they are.
std::optional<assets::Image> read_opaque(const fs::path& path) {
    auto bytes = pv::read_whole_file(path);
    if (!bytes.ok()) return std::nullopt;
    auto picture =
        assets::decode_picture(as_bytes(*bytes), assets::format_of_extension(lower_extension(path)));
    if (!picture.ok()) return std::nullopt;
    make_opaque(*picture);
    return std::move(*picture);
}

}  // namespace

std::optional<Jpegs> ladder_for_ask(std::span<const assets::Image> pictures, std::size_t limit) {
    for (const AskStep& step : kAskSteps) {
        // One thread a picture, joined before the step is judged.
        std::vector<pv::Result<std::vector<std::uint8_t>>> encoded(pictures.size(), pv::Error(""));
        {
            std::vector<std::jthread> encoders;
            for (std::size_t i = 0; i < pictures.size(); ++i)
                encoders.emplace_back([&encoded, &pictures, &step, i] {
                    encoded[i] = assets::encode_jpeg(scaled_for_step(pictures[i], step.side), step.quality);
                });
        }
        // The encoder threads were joined when the block above closed, so every slot is filled
        // here.
        Jpegs out;
        std::size_t total = 0;
        for (auto& jpeg : encoded) {
            // One failed encode ends the whole ladder with none; no smaller step is tried.
            if (!jpeg.ok()) return std::nullopt;
            total += jpeg->size();
            out.push_back(std::move(*jpeg));
        }
        // For example, three pictures totalling 4.5 MB at the first step go on to 960 pixels and
        // quality 65. If no step reaches the limit, the result is none.
        if (total <= limit) return out;
    }
    return std::nullopt;
}

std::optional<Jpegs> prepare_for_ask(std::span<const fs::path> paths) {
    paths = paths.first(std::min(paths.size(), kAskPictures));
    // Zero paths give an empty list. One path skips decoding and the total limit:
    // shrink_for_upload works on its raw bytes.
    if (paths.size() < 2) {
        Jpegs out;
        for (const fs::path& path : paths) {
            auto bytes = pv::read_whole_file(path);
            if (!bytes.ok()) return std::nullopt;
            auto jpeg = shots::shrink_for_upload(as_bytes(*bytes));
            if (!jpeg) return std::nullopt;
            out.push_back(std::move(*jpeg));
        }
        return out;
    }
    // Each picture is read and decoded on a thread of its own (joined here):
    // the decodes are most of the time the UI thread waits.
    std::vector<std::optional<assets::Image>> decoded(paths.size());
    {
        std::vector<std::jthread> readers;
        for (std::size_t i = 0; i < paths.size(); ++i)
            readers.emplace_back([&decoded, &paths, i] { decoded[i] = read_opaque(paths[i]); });
    }
    std::vector<assets::Image> pictures;
    pictures.reserve(paths.size());
    for (auto& picture : decoded) {
        if (!picture) return std::nullopt;
        pictures.push_back(std::move(*picture));
    }
    return ladder_for_ask(pictures);
}

std::string attachment_note(std::span<const fs::path> paths) {
    if (paths.empty()) return "";
    if (paths.size() == 1)
        return "\n\nAn image I added (open it to see it): " + pv::utf8_lossy(paths[0].native());
    std::string note = "\n\nImages I added (open them to see them):";
    for (const fs::path& path : paths) note += "\n- " + pv::utf8_lossy(path.native());
    return note;
}

}  // namespace images
