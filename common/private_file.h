// Writing a file that holds a secret (a credential, a key, environment values).
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace pv {

// Replaces `target` with `bytes` as write_file_atomic does, privately: the
// folder is created 0700 when missing and checked as ensure_private_dir
// checks it, and the file ends with mode 0600 even when an older file at the
// path was open to others (its mode is narrowed before the new text goes in).
//
// Errors: those of ensure_private_dir and write_file_atomic, or
// "cannot make \"<target>\" private" when its mode cannot be changed.
Status write_private_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace pv
