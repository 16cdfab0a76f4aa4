// Fetching the Node.js archive for the harness. The manifest names the
// official distribution; the archive is fetched from the mirror that
// PYRVANE_NODE_URL names, in place of the official address's "/dist/" prefix
// (https, or plain http to a loopback address), through libcurl, without
// following redirects.
//
// Threads: any.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "common/folders.h"
#include "common/result.h"

namespace harness {

// The whole exchange's time limit and the largest archive read.
constexpr std::chrono::seconds kNodeDownloadLimit{300};
constexpr std::size_t kNodeArchiveLimit = std::size_t{256} << 20;

// The mirror's address for an official archive address: PYRVANE_NODE_URL
// (trailing "/" dropped), "/", and what follows the official prefix. Errors:
// "no Node.js download address is set (PYRVANE_NODE_URL)", and "the Node.js
// download address must be https, or http to this computer" for a mirror
// that is neither.
pv::Result<std::string> mirror_url(const std::string& official_url, const pv::EnvLookup& env);

// The archive's bytes. Every failure is "downloading Node.js" with the cause:
// the address's, the client's error text, "the server answered <status>", or
// "the archive is larger than 256 MiB".
pv::Result<std::string> download_node_archive(const std::string& official_url);
pv::Result<std::string> download_node_archive(const std::string& official_url, const pv::EnvLookup& env);

}  // namespace harness
