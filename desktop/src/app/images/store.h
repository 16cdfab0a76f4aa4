// Copies of attached pictures in the screenshots folder: the folder, the
// extensions a picture may have, and the operations that store a copy. A
// copy is named "added-<ms>-<6 hex>.<ext>" (the wall clock in milliseconds,
// the first six hex digits of a fresh random UUID); a file of at most
// 10,000,000 bytes is copied byte for byte after its header was read, a
// larger one is decoded, brought down to 2400 pixels on its longer side and
// stored as PNG. Copies are written whole (0600, folders 0700) and never
// deleted here.
//
// Threads: worker threads; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ui/assets/image.h"
#include "ui/assets/picture_codec.h"

namespace images {

// The largest file copied unchanged, in bytes.
inline constexpr std::uintmax_t kCopyAsIsBytes = 10'000'000;
// The longer side of a re-encoded copy, in pixels.
inline constexpr int kStoredSide = 2400;

inline constexpr std::string_view kOnlyPicturesText = "Only PNG, JPEG, GIF and WebP images can be added.";
inline constexpr std::string_view kTooLargeText = "That image is too large (over 10 MB) to add.";

// The local product folder's "screenshots" (not created here).
std::filesystem::path screenshots_dir();

// The file name's last extension, lower-cased ("" without one).
std::string lower_extension(const std::filesystem::path& path);

// True for png, jpg, jpeg, gif and webp.
bool is_supported_extension(const std::filesystem::path& path);

// "added-<ms>-<6 hex>.<extension>".
std::string copy_name(std::string_view extension);

// Writes the bytes as a new copy in the folder (created with its parents
// when missing): its path. Errors: "creating <folder>" with the system error
// as cause, or the write's own error.
pv::Result<std::filesystem::path> store_image(const std::filesystem::path& folder, std::string_view extension,
                                              std::span<const std::uint8_t> bytes);

// Scales a picture larger than 2400 pixels on a side down to 2400 (the cubic
// filter), encodes it as PNG and stores it: the new .png. Errors: the
// encoder's, then as store_image.
pv::Result<std::filesystem::path> store_png(const assets::Image& picture,
                                            const std::filesystem::path& folder);

// The size store_png brings a w x h picture to.
assets::PictureSize stored_size(int width, int height);

// Stores a copy of a picture file: its path. Errors, in the order checked:
// kOnlyPicturesText; "reading <source>" with the system error; "<file name>
// isn't a picture Pyrvane can read."; past 10,000,000 bytes, kTooLargeText
// with the decoder's error as cause; then those of store_png or store_image.
pv::Result<std::filesystem::path> add_image(const std::filesystem::path& source,
                                            const std::filesystem::path& folder);

// add_image over the files with a supported extension, in order: their
// copies. An empty list gives none; a list of which none qualifies fails with
// kOnlyPicturesText; the first failing file ends the run with its error
// (copies stored before it stay on disk).
pv::Result<std::vector<std::filesystem::path>> add_images(std::span<const std::filesystem::path> sources,
                                                          const std::filesystem::path& folder);

}  // namespace images
