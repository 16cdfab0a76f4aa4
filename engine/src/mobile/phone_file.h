// The one writer of the phone folder's files (host.json, devices.json): they
// hold keys and credential digests, so they are written privately and whole.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace mobile::host {

// Replaces `target` with `bytes`: the folder is created 0700 with any missing
// parents, the bytes go to a temporary file of a random name beside the target
// (mode 0600), which is flushed to disk and renamed over the target. A failed
// write leaves the previous file in place and no temporary file behind.
// Errors: the system's, naming the step and the path, never the bytes.
pv::Status write_phone_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace mobile::host
