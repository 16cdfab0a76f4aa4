// A picture file or a pasted picture as the attachments and the screenshot
// preview read it: the header alone, then the whole decode. A decode never
// gives more than 100,000,000 pixels, gives exactly the size the header
// promised and four bytes a pixel; its failure is one line.
#include "fuzz/target.h"
#include "ui/assets/picture_codec.h"

namespace fuzz {

std::string desktop_pictures(std::string_view text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    for (const assets::PictureFormat fallback :
         {assets::PictureFormat::Unknown, assets::PictureFormat::Webp}) {
        auto header = assets::read_header(bytes, fallback);
        auto picture = assets::decode_picture(bytes, fallback);
        if (!picture.ok()) {
            if (picture.error().message.empty() || picture.error().message.find('\n') != std::string::npos)
                return "a decode failure that is not one line";
            continue;
        }
        if (!header.ok()) return "a picture that decodes without a header that reads";
        if (picture->width != header->width || picture->height != header->height)
            return "a decode of another size than its header";
        const std::uint64_t pixels = static_cast<std::uint64_t>(picture->width) * picture->height;
        if (pixels > assets::kMaxDecodePixels) return "a decode past the pixel limit";
        if (picture->rgba.size() != pixels * 4) return "a decode whose pixels fall short";
    }
    return "";
}

}  // namespace fuzz
