/*
 * Stores what the clipboard offers as copies in a folder, either from the live clipboard or from a
 * given offer.
 */
#include "app/images/paste.h"

#include "app/images/store.h"
#include "ui/assets/picture_codec.h"

namespace images {

namespace fs = std::filesystem;

pv::Result<std::vector<fs::path>> paste_clipboard_picture(const fs::path& folder) {
    return paste_clipboard_picture(os::read_clipboard_for_paste(), folder);
}

pv::Result<std::vector<fs::path>> paste_clipboard_picture(const os::ClipboardOffer& offer,
                                                          const fs::path& folder) {
    std::vector<fs::path> stored;
    // Copied files win over text and pictures. Files without a picture extension are skipped
    // silently, and PV_TRY ends the paste at the first failing copy.
    if (!offer.files.empty()) {
        for (const fs::path& file : offer.files)
            if (is_supported_extension(file)) stored.push_back(PV_TRY(add_image(file, folder)));
        return stored;
    }
    // Text wins over a picture offered with it.
    if (!offer.text.empty() || !offer.picture) return stored;
    auto picture = assets::decode_picture(*offer.picture);
    if (!picture.ok()) return pv::Error(std::string(kClipboardPictureText));
    stored.push_back(PV_TRY(store_png(*picture, folder)));
    return stored;
}

}  // namespace images
