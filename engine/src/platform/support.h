// Small helpers nearly every engine module shares: where the engine keeps its
// own files, the wall clock, and the one way the engine replaces a file.
// All are stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"

namespace platform {

// The engine's support folder: the local folder joined with "Vesmark Pyrvane".
// Only computes the path; each module creates the sub-folders it needs.
std::filesystem::path support_dir();
std::filesystem::path support_dir(const pv::EnvLookup& env);

// The user's home folder (the profile folder). It need not exist.
std::filesystem::path home_dir();
std::filesystem::path home_dir(const pv::EnvLookup& env);

// Milliseconds since the Unix epoch; 0 when the clock is set before 1970.
std::uint64_t unix_millis();

// Replaces `target` with `bytes` so that readers see the old or the new file,
// never a part of it (see pv::write_file_atomic for the steps and messages).
pv::Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace platform
