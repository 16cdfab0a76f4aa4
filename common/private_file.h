// The one way both programs write a file of their own folders (the support,
// roaming and local folders): a credential, the state, the settings, a list of
// devices, a log written whole.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace pv {

// Replaces `target` with `bytes` as write_file_atomic does with
// FileMode::private_file: a fresh temporary file (never a link followed) that
// is flushed and renamed over the target, ending as a regular file of mode
// 0600 whatever was at the path before (an open file, or a link, whose target
// is left alone). The folder is created 0700 when missing and checked as
// ensure_private_dir checks it.
//
// Errors: those of ensure_private_dir and write_file_atomic.
Status write_private_file(const std::filesystem::path& target, std::string_view bytes);

// The same write for a folder that is only created when missing (new folders
// 0700, as make_dirs makes them) and not checked: a product folder the user
// moved elsewhere behind a link keeps working.
//
// Errors: those of make_dirs and write_file_atomic.
Status write_program_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace pv
