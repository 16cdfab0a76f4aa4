// The message for a file that is not a picture the desktop can read.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace images {

// "<file name> isn't a picture Pyrvane can read." The file name is not
// quoted and the folder is not shown; a path without one gives "".
std::string unreadable_picture_text(const std::filesystem::path& path);

// Passes a probe's success through; turns its failure into the message above.
template <class T>
pv::Result<T> unreadable_picture_error(pv::Result<T> probe, const std::filesystem::path& path) {
    if (probe.ok()) return probe;
    return pv::Error(unreadable_picture_text(path));
}

}  // namespace images
