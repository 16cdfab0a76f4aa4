/*
 * Stores copies of picture files and decoded pictures in a folder under fresh names. add_image
 * checks the extension, reads the file (only its header past INT32_MAX bytes) and checks the
 * header. It then either copies the bytes as they are or decodes them and re-encodes through
 * store_png. store_image makes the folder and writes each copy with os::write_atomic. add_images
 * runs add_image over a list and stops at the first error.
 */
#include "app/images/store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/images/picture_error.h"
#include "common/folders.h"
#include "common/random_uuid.h"
#include "os/folders.h"
#include "os/write_atomic.h"

namespace images {

namespace fs = std::filesystem;

namespace {

// Bytes read for the header of a file too large to hold whole.
constexpr std::size_t kHeaderBytes = 4 << 20;

// Wraps a std::error_code as a pv::Error, with the code's message as the cause and its value as
// sys_errno.
pv::Error system_error(std::string message, const std::error_code& ec) {
    pv::Error e(std::move(message));
    e.causes.push_back(ec.message());
    e.sys_errno = ec.value();
    return e;
}

// At most `limit` bytes from the start of the file.
pv::Result<std::vector<std::uint8_t>> read_bytes(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return pv::Error::from_errno("reading " + path.string());
    std::vector<std::uint8_t> bytes;
    char buffer[1 << 16];
    // Reads in 64 KiB chunks, each cut to what is left of the limit, and stops at the limit or at
    // the end of the file. Only a bad stream counts as an error.
    while (bytes.size() < limit && in) {
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, limit - bytes.size())));
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    if (in.bad()) return pv::Error("reading " + path.string());
    return bytes;
}

}  // namespace

fs::path screenshots_dir() { return os::local_data_dir() / "screenshots"; }

std::string lower_extension(const fs::path& path) {
    std::string ext = path.filename().extension().string();
    // The leading dot is dropped and only ASCII capitals are lowered, so "Photo.JPG" gives "jpg".
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool is_supported_extension(const fs::path& path) {
    const std::string ext = lower_extension(path);
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "webp";
}

std::string copy_name(std::string_view extension) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock before the epoch is clamped to 0 ms.
    const long long ms =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    return "added-" + std::to_string(ms) + "-" + pv::random_uuid_hex().substr(0, 6) + "." +
           std::string(extension);
}

pv::Result<fs::path> store_image(const fs::path& folder, std::string_view extension,
                                 std::span<const std::uint8_t> bytes) {
    if (auto made = pv::make_dirs(folder); !made.ok()) {
        pv::Error e("creating " + folder.string());
        // The new message keeps make_dirs' causes and errno.
        e.causes = made.error().causes;
        e.sys_errno = made.error().sys_errno;
        return e;
    }
    std::error_code ec;
    // A path that exists but is not a folder, or that cannot be checked, fails here as
    // not_a_directory.
    if (!fs::is_directory(folder, ec))
        return system_error("creating " + folder.string(), std::make_error_code(std::errc::not_a_directory));
    const fs::path target = folder / copy_name(extension);
    PV_TRY(os::write_atomic(target,
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return target;
}

assets::PictureSize stored_size(int width, int height) {
    const int longer = std::max(width, height);
    // Only pictures over 2400 pixels on the longer side change. For example, 4800x3000 has factor
    // 0.5 and asks scaled_side for 2400 and 1500.
    if (longer <= kStoredSide) return {width, height};
    const float factor = static_cast<float>(kStoredSide) / static_cast<float>(longer);
    return {assets::scaled_side(static_cast<float>(width) * factor),
            assets::scaled_side(static_cast<float>(height) * factor)};
}

pv::Result<fs::path> store_png(const assets::Image& picture, const fs::path& folder) {
    const assets::PictureSize size = stored_size(picture.width, picture.height);
    std::vector<std::uint8_t> png;
    if (size.width != picture.width || size.height != picture.height)
        png = PV_TRY(assets::encode_png_bytes(
            assets::resize(picture, size.width, size.height, assets::Filter::Cubic)));
    else
        png = PV_TRY(assets::encode_png_bytes(picture));
    return store_image(folder, "png", png);
}

pv::Result<fs::path> add_image(const fs::path& source, const fs::path& folder) {
    if (!is_supported_extension(source)) return pv::Error(std::string(kOnlyPicturesText));
    std::string extension = lower_extension(source);
    // Both JPEG extensions are stored as .jpg.
    if (extension == "jpeg") extension = "jpg";
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(source, ec);
    if (ec) return system_error("reading " + source.string(), ec);

    // A file past INT32_MAX bytes is read only up to kHeaderBytes (4 MiB), which is enough for the
    // header check; such a file is never decoded.
    const bool whole = size <= static_cast<std::uintmax_t>(INT32_MAX);
    auto bytes = read_bytes(source, whole ? static_cast<std::size_t>(size) : kHeaderBytes);
    const assets::PictureFormat hint = assets::format_of_extension(extension);
    // The header is checked even for files that are copied as they are, so a renamed non-picture
    // is refused before anything is written.
    if (!bytes.ok() || !assets::read_header(*bytes, hint).ok())
        return pv::Error(unreadable_picture_text(source));

    if (size > kCopyAsIsBytes) {
        // A 12,000,000-byte file read whole is decoded and stored as PNG. A file past INT32_MAX
        // gets a fixed error instead, and either failure is wrapped in kTooLargeText.
        auto picture = whole ? assets::decode_picture(*bytes, hint)
                             : pv::Result<assets::Image>(pv::Error("the picture is too large to decode"));
        if (!picture.ok()) return std::move(picture).error().context(std::string(kTooLargeText));
        return store_png(*picture, folder);
    }
    return store_image(folder, extension, *bytes);
}

pv::Result<std::vector<fs::path>> add_images(std::span<const fs::path> sources, const fs::path& folder) {
    std::vector<fs::path> stored;
    bool any = false;
    for (const fs::path& source : sources) {
        if (!is_supported_extension(source)) continue;
        any = true;
        stored.push_back(PV_TRY(add_image(source, folder)));
    }
    // Skipped files alone give no error. Only a non-empty list with no supported file fails.
    if (!sources.empty() && !any) return pv::Error(std::string(kOnlyPicturesText));
    return stored;
}

}  // namespace images
