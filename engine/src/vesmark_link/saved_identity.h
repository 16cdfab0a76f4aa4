// The saved client identity with the maker's core program,
// vesmark-client.json in the support folder. It holds a credential: it is
// written 0600 in a 0700 folder, and reading it never logs anything.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "model/saved_link.h"

namespace vesmark_link {

// The file's path in the support folder.
std::filesystem::path identity_path();

// The saved identity, or nothing when the file is missing, cannot be read or
// does not read as a Saved record. Nothing is logged.
std::optional<model::Saved> load_identity();
std::optional<model::Saved> load_identity(const std::filesystem::path& file);

// Writes the identity whole, privately (see pv::write_private_file).
pv::Status save_identity(const model::Saved& saved);
pv::Status save_identity(const std::filesystem::path& file, const model::Saved& saved);

}  // namespace vesmark_link
