/*
 * Deletes .png screenshots older than kScreenshotKeep from one folder, passing over any entry it
 * cannot read or remove.
 */
#include "os/screenshots.h"

#include <system_error>

#include "os/folders.h"

namespace os {

namespace fs = std::filesystem;

void prune_screenshots(const fs::path& folder, fs::file_time_type now) {
    const auto cutoff = now - kScreenshotKeep;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    while (!ec && it != fs::directory_iterator()) {
        const fs::path p = it->path();
        // Advances before removing `p`, so the deletion cannot disturb the iteration; an increment
        // error ends the loop.
        it.increment(ec);
        if (p.extension() != ".png") continue;
        std::error_code e;
        // symlink_status does not follow links, so a link to a file is kept.
        if (!fs::is_regular_file(fs::symlink_status(p, e))) continue;
        auto written = fs::last_write_time(p, e);
        if (e || written >= cutoff) continue;
        fs::remove(p, e);
    }
}

void prune_screenshots() {
    prune_screenshots(local_data_dir() / "screenshots", fs::file_time_type::clock::now());
}

}  // namespace os
