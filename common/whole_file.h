// Reading a whole small file into memory.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace pv {

// The file's bytes. Failure: "cannot read \"<path>\"" with the system error
// as its cause (sys_errno ENOENT for a missing file, EISDIR for a folder).
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace pv
