// The download of the driver's archive: one GET of PYRVANE_CUA_URL joined
// with the archive's file name (the last segment of the manifest's url),
// through libcurl. Plain http is accepted only for loopback hosts; redirects
// are not followed, and anything but a 2xx answer is a failure, so an error
// page never reaches the checksum or the disk.
//
// Threads: any; each call has its own transfer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"

namespace computer {

constexpr long kDownloadSeconds = 600;                          // the whole request
constexpr std::size_t kDownloadLimit = std::size_t{256} << 20;  // 268,435,456 bytes of body at most

// The address the archive of `manifest_url` is fetched from. Error
// "downloading Cua Driver" with the cause "no download address is set
// (PYRVANE_CUA_URL)", "PYRVANE_CUA_URL is not an https address" or "the
// manifest's url names no archive".
pv::Result<std::string> archive_address(std::string_view manifest_url, const pv::EnvLookup& env);

// The archive's bytes. Error "downloading Cua Driver" with the cause: those
// of archive_address, the transfer's failure, "HTTP status <n>" for any answer
// outside 200-299 (a redirect included), or "the download is larger than 256
// MiB".
pv::Result<std::string> download_archive(std::string_view manifest_url);
pv::Result<std::string> download_archive(std::string_view manifest_url, const pv::EnvLookup& env);

}  // namespace computer
