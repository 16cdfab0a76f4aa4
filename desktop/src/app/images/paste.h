// Pasting into the attachments: what the clipboard offers becomes stored
// copies in the screenshots folder. Copied files are added when their
// extension is a picture's; copied text adds nothing; a copied picture is
// stored as one PNG.
//
// Threads: a worker thread; reading the clipboard waits on its owner.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "os/clipboard.h"

namespace images {

inline constexpr std::string_view kClipboardPictureText = "the clipboard's picture couldn't be read";

// Reads the clipboard and stores what it offers (see below).
pv::Result<std::vector<std::filesystem::path>> paste_clipboard_picture(const std::filesystem::path& folder);

// Copied files: add_image for each with a picture's extension, in order
// (none qualifying adds nothing and is no error; the first failing file ends
// the paste with its error). Else text: nothing. Else a picture: the stored
// PNG, or kClipboardPictureText when it does not decode. Else nothing.
pv::Result<std::vector<std::filesystem::path>> paste_clipboard_picture(const os::ClipboardOffer& offer,
                                                                       const std::filesystem::path& folder);

}  // namespace images
