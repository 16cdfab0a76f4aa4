/*
 * Stores and loads the client identity. load_identity reads the file with the
 * kMaxIdentityFileBytes cap and parses it with model::Saved::from_json_text, turning any read or
 * parse failure into nullopt. save_identity serializes with to_json_text and passes the text to
 * write_private_file. The overloads without a path use identity_path().
 */
#include "vesmark_link/saved_identity.h"

#include "common/private_file.h"
#include "common/whole_file.h"
#include "platform/support.h"

namespace vesmark_link {

// The size limit of the saved identity.
constexpr std::uint64_t kMaxIdentityFileBytes = 64 * 1024;

std::filesystem::path identity_path() { return platform::support_dir() / "vesmark-client.json"; }

std::optional<model::Saved> load_identity() { return load_identity(identity_path()); }

std::optional<model::Saved> load_identity(const std::filesystem::path& file) {
    auto bytes = pv::read_whole_file(file, kMaxIdentityFileBytes);
    if (!bytes.ok()) return std::nullopt;
    auto saved = model::Saved::from_json_text(*bytes);
    if (!saved.ok()) return std::nullopt;
    // The parsed value is moved out of the Result rather than copied.
    return std::move(saved).value();
}

pv::Status save_identity(const model::Saved& saved) { return save_identity(identity_path(), saved); }

pv::Status save_identity(const std::filesystem::path& file, const model::Saved& saved) {
    return pv::write_private_file(file, saved.to_json_text());
}

}  // namespace vesmark_link
