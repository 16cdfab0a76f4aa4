#include "computer/driver_manifest.h"

#include <cstdlib>

#include "common/json/reader.h"
#include "common/whole_file.h"

namespace computer {

namespace {

// The size limit of a driver manifest named by PYRVANE_CUA_MANIFEST.
constexpr std::uint64_t kMaxManifestFileBytes = 1024 * 1024;

// The digest of the Linux archive of the pinned release. The published
// digest cannot be looked up from where this engine was built, so this stands
// in for it until it is filled in: no archive has this digest, so every
// download is refused by its checksum and never runs.
constexpr std::string_view kLinuxX64ArchiveSha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The same for the 64-bit ARM archive.
constexpr std::string_view kLinuxArm64ArchiveSha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Only the archive's file name is used: the download address comes from
// PYRVANE_CUA_URL (driver_download.h).
constexpr std::string_view kReleaseBase =
    "https://cua-driver.invalid/releases/download/cua-driver-rs-v0.36.0/";

std::string build_manifest() {
    auto target = [](std::string_view key, std::string_view file, std::string_view digest) {
        return "    \"" + std::string(key) + "\": {\r\n      \"url\": \"" + std::string(kReleaseBase) +
               std::string(file) + "\",\r\n      \"sha256\": \"" + std::string(digest) + "\"\r\n    }";
    };
    return "{\r\n  \"version\": \"0.36.0\",\r\n  \"source\": \"Cua Driver (MIT)\",\r\n  \"targets\": {\r\n" +
           target("linux-x86_64", "cua-driver-rs-0.36.0-linux-x86_64-binary.tar.gz", kLinuxX64ArchiveSha256) +
           ",\r\n" +
           target("linux-aarch64", "cua-driver-rs-0.36.0-linux-arm64-binary.tar.gz",
                  kLinuxArm64ArchiveSha256) +
           "\r\n  }\r\n}\r\n";
}

bool plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

const std::string* text_member(const pv::json::Value& object, std::string_view key) {
    const pv::json::Value* v = object.find(key);
    return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

std::string_view manifest_target() {
#if defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

std::string_view builtin_manifest() {
    static const std::string text = build_manifest();
    return text;
}

std::optional<DriverManifest> DriverManifest::parse(std::string_view text, std::string_view target) {
    pv::Result<pv::json::Value> root = pv::json::parse(text);
    if (!root.ok() || !root->is_object()) return std::nullopt;
    const std::string* version = text_member(*root, "version");
    const pv::json::Value* targets = root->find("targets");
    if (version == nullptr || !plain_folder_name(*version) || targets == nullptr || !targets->is_object())
        return std::nullopt;
    const pv::json::Value* entry = targets->find(target);
    if (entry == nullptr || !entry->is_object()) return std::nullopt;
    const std::string* url = text_member(*entry, "url");
    const std::string* sha256 = text_member(*entry, "sha256");
    if (url == nullptr || sha256 == nullptr) return std::nullopt;
    return DriverManifest{*version, *url, *sha256};
}

std::optional<DriverManifest> DriverManifest::parse() {
    return parse([](const char* name) { return std::getenv(name); });
}

std::optional<DriverManifest> DriverManifest::parse(const pv::EnvLookup& env) {
    std::optional<std::string> text = manifest_text(env);
    if (!text) return std::nullopt;
    return parse(*text, manifest_target());
}

std::optional<std::string> manifest_text(const pv::EnvLookup& env) {
    const char* file = env("PYRVANE_CUA_MANIFEST");
    if (file == nullptr || *file == '\0') return std::string(builtin_manifest());
    pv::Result<std::string> bytes = pv::read_whole_file(file, kMaxManifestFileBytes);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

std::optional<std::string> archive_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.rfind('/');
    std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

}  // namespace computer
