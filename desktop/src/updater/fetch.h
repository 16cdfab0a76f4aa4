// The update check: finds the newest release, from the download site's
// manifest or, when the site has nothing usable, from the release
// repository.
//
// Threads: blocking; called on the update-check worker.
#pragma once

#include <string_view>

#include "common/json/value.h"
#include "common/result.h"
#include "updater/release.h"
#include "updater/sources.h"

namespace updater {

// Asks the site (any failure there is dropped silently), then the
// repository, whose failures are returned: "release version missing",
// "invalid release version", "No release assets", those of
// release_asset_url, or the request's own. At most two requests of 90 s.
pv::Result<Release> fetch_manifest(const Sources& sources);
pv::Result<Release> fetch_manifest();

// The download address of the asset `name` in a release's `assets` array.
// Failures: "The latest published release has no Linux build yet" (no such
// asset or no address), "release download is outside Pyrvane's release
// repository".
pv::Result<std::string> release_asset_url(const Sources& sources, const pv::json::Value& assets,
                                          std::string_view name);

}  // namespace updater
