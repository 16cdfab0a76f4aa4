// One picture attached to an Ask question or to a message for an agent: the
// stored copy in the screenshots folder, never the user's own file. The
// image operations fill in the rest.
#pragma once

#include <filesystem>

namespace images {

struct AttachmentImage {
    std::filesystem::path path;  // the stored copy

    bool operator==(const AttachmentImage&) const = default;
};

}  // namespace images
