// The attached pictures of a question as they leave the desktop: the JPEGs
// that go to the maker's AI service, and the note that tells an agent where
// the stored copies are.
//
// Threads: the UI thread calls both (the Ask code, before the question's
// request thread starts); they share nothing. prepare_for_ask decodes,
// scales and encodes each picture on a short thread of its own and joins
// them before it returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/assets/image.h"

namespace images {

// The pictures one question takes.
inline constexpr std::size_t kAskPictures = 6;
// The largest total of several JPEGs, in bytes (inclusive).
inline constexpr std::size_t kAskTotalLimit = 3'900'000;

struct AskStep {
    int side = 0;     // the longer side at most, in pixels
    int quality = 0;  // the JPEG quality
};

// Tried in this order for two pictures or more.
inline constexpr std::array<AskStep, 3> kAskSteps = {{{1280, 75}, {960, 65}, {720, 55}}};

using Jpegs = std::vector<std::vector<std::uint8_t>>;

// The JPEGs of the first six paths, in their order. One path: the upload
// shrink of its bytes. Several: each decoded picture at the first step whose
// encodings add up to at most kAskTotalLimit (each scaled from the full
// picture, triangle filter). None when a file does not read or decode, an
// encode fails, the single picture does not shrink or no step fits.
std::optional<Jpegs> prepare_for_ask(std::span<const std::filesystem::path> paths);

// The ladder alone, for decoded opaque pictures, under any total limit.
std::optional<Jpegs> ladder_for_ask(std::span<const assets::Image> pictures,
                                    std::size_t limit = kAskTotalLimit);

// "" for no path; "\n\nAn image I added (open it to see it): <path>" for
// one; "\n\nImages I added (open them to see them):\n- <path>\n- <path>" for
// several.
std::string attachment_note(std::span<const std::filesystem::path> paths);

}  // namespace images
